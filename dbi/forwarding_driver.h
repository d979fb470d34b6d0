// A driver that hands every operation to another driver: the base of wrappers that watch or
// change a few operations (a recording or a fault-injecting driver) and leave the rest as they are.
#pragma once
#include <memory>
#include <utility>

#include "dbi/driver.h"

namespace dbi {

// Overrides all of Driver's virtual operations, those with defaults included, so the inner
// driver's own behaviour applies. Calls the inner driver makes on itself do not come back here: a
// wrapper that overrides only ExecuteText misses texts run by StreamText or QueueNext.
class ForwardingDriver : public Driver {
 public:
  // Takes sole ownership; inner must not be null, as the methods dereference it unchecked.
  explicit ForwardingDriver(std::unique_ptr<Driver> inner) : m_inner(std::move(inner)) {}

  void SetSink(MessageSink* sink) override { m_inner->SetSink(sink); }
  NRVRC Connect(const std::string& user, const std::string& password, const std::string& server) override {
    return m_inner->Connect(user, password, server);
  }
  void Close() override { m_inner->Close(); }
  bool IsConnected() const override { return m_inner->IsConnected(); }
  // The inherited default would answer "" even while the inner connection holds a password.
  const char* Password() const override { return m_inner->Password(); }
  int32_t ServerVersion() const override { return m_inner->ServerVersion(); }
  NRVRC ExecuteNumbered(int32_t number, const std::vector<std::string>& texts, std::vector<Result>& results) override {
    return m_inner->ExecuteNumbered(number, texts, results);
  }
  NRVRC ExecuteText(const std::string& sql, std::vector<Result>& results) override {
    return m_inner->ExecuteText(sql, results);
  }
  // The inherited default would call ExecuteText and hold the whole result in memory, losing the
  // inner driver's row-by-row streaming.
  NRVRC StreamText(const std::string& sql, RowSink& sink, std::vector<Result>& results) override {
    return m_inner->StreamText(sql, sink, results);
  }
  NRVRC CallProcedure(const std::string& name, const std::vector<Param>& params, std::vector<Result>& results,
                      std::vector<std::vector<Cell>>& outputs) override {
    return m_inner->CallProcedure(name, params, results, outputs);
  }
  NRVRC StartTransaction() override { return m_inner->StartTransaction(); }
  NRVRC Commit() override { return m_inner->Commit(); }
  NRVRC Rollback() override { return m_inner->Rollback(); }
  NRVRC BulkInit(const std::string& table) override { return m_inner->BulkInit(table); }
  NRVRC BulkSend(const std::vector<BulkColumn>& columns, const std::vector<Cell>& row) override {
    return m_inner->BulkSend(columns, row);
  }
  int32_t BulkBatch() override { return m_inner->BulkBatch(); }
  int32_t BulkDone() override { return m_inner->BulkDone(); }
  NRVRC QueueCheck(const Statement& s) override { return m_inner->QueueCheck(s); }
  // The queue lives in the inner driver; the inherited m_queued stays empty, so QueueNext and
  // QueueEnd must be forwarded along with this.
  NRVRC QueueSend(std::vector<Statement> statements) override { return m_inner->QueueSend(std::move(statements)); }
  void QueueAsOne(bool on) override { m_inner->QueueAsOne(on); }
  NRVRC QueueNext(std::vector<Result>& results, std::vector<std::vector<Cell>>& outputs) override {
    return m_inner->QueueNext(results, outputs);
  }
  void QueueEnd() override { m_inner->QueueEnd(); }

 protected:
  // For derived wrappers: calls made through it bypass their own overrides. The reference is valid
  // as long as the wrapper lives.
  Driver& Inner() { return *m_inner; }

 private:
  std::unique_ptr<Driver> m_inner;
};

}  // namespace dbi

// The defaults of a driver: streamed texts handed on from their whole result, and the queue
// whose statements run one by one, each when its answer is asked for.
#include "dbi/driver.h"

namespace dbi {

namespace {

// The rows of a result, as a row source.
class ResultRows final : public RowSource {
 public:
  explicit ResultRows(const Result& result) : m_result(result) {}
  size_t Rows() const override { return m_result.RowCount(); }
  bool IsNull(size_t row, size_t column) const override {
    return column >= m_result.Width(row) || m_result.IsNull(row, column);
  }
  const char* Value(size_t row, size_t column) const override {
    return column < m_result.Width(row) ? m_result.Value(row, column) : "";
  }
  size_t Length(size_t row, size_t column) const override {
    return column < m_result.Width(row) ? m_result.Length(row, column) : 0;
  }

 private:
  const Result& m_result;
};

}  // namespace

NRVRC Driver::StreamText(const std::string& sql, RowSink& sink, std::vector<Result>& results) {
  const NRVRC rc = ExecuteText(sql, results);
  if (rc != 0 || results.empty()) return rc;
  Result& first = results.front();
  if (first.failed || !first.hasRows) return rc;
  if (sink.Columns(first.columns)) {
    const ResultRows rows(first);
    for (size_t row = 0; row < rows.Rows(); ++row)
      if (!sink.Row(rows, row)) break;
  }
  first.rows.clear();
  first.rows.shrink_to_fit();
  first.source.reset();
  return rc;
}

NRVRC Driver::QueueSend(std::vector<Statement> statements) {
  for (Statement& s : statements) m_queued.push_back(std::move(s));
  return 0;
}

NRVRC Driver::QueueNext(std::vector<Result>& results, std::vector<std::vector<Cell>>& outputs) {
  if (m_queued.empty()) return 71;  // NRV_DBI_END
  Statement s = std::move(m_queued.front());
  m_queued.pop_front();
  switch (s.kind) {
    case Statement::Kind::Numbered: return ExecuteNumbered(s.number, s.texts, results);
    case Statement::Kind::Call: return CallProcedure(s.text, s.params, results, outputs);
    default: return ExecuteText(s.text, results);
  }
}

void Driver::QueueEnd() { m_queued.clear(); }

}  // namespace dbi

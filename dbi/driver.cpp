// The default queue of a driver: statements run one by one, each when its answer is asked for.
#include "dbi/driver.h"

namespace dbi {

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

#include "failure/testing/raises.h"

#include <ostream>

#include "failure/condition.h"

namespace failure {

void PrintTo(const condition_id& id, std::ostream* os) { *os << id.full_name(); }

void PrintTo(const condition& c, std::ostream* os) { *os << c.id().full_name() << " : " << c.message(); }

}  // namespace failure

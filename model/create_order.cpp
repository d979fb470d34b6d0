// The create order's step that never wraps and its message.
#include "create_order.h"

namespace model_order {

// OrderAfter ends here when the next order would pass 65535. The report names the object's class
// and name, or empty texts for a null object, and the answer is 0.
uint16_t CreateOrderPassed(CFVObject* object) {
  CFVObject::ReportError(0, 16, "Internal error. Create order of %s '%s' passes %u: it cannot be saved in order",
                         object != nullptr ? object->GetClassName() : "", object != nullptr ? object->GetName() : "",
                         static_cast<unsigned>(kHighestCreateOrder));
  return kNoCreateOrder;
}

uint16_t OrderAfter(CFVObject* object, uint16_t before, uint16_t least) {
  if (before == kNoCreateOrder) return kNoCreateOrder;
  // The sum is taken in 32 bits, so 65535 + 1 gives 65536 and is caught below instead of wrapping
  // to 0.
  const uint32_t after = static_cast<uint32_t>(before) + 1;
  if (after > kHighestCreateOrder) return CreateOrderPassed(object);
  return static_cast<uint16_t>(after > least ? after : least);
}

}  // namespace model_order

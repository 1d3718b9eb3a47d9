#include "kit/ui/StoreReview.h"

#include "kit/services/ServiceLog.h"

namespace kit {

void requestReview() { appendServiceRecord("review-requests.jsonl", {{"call", "requestReview"}}); }

}  // namespace kit

/*
 * Records a review request as one line in a service log.
 */
#include "kit/ui/StoreReview.h"

#include "kit/foundation/ServiceRecord.h"

namespace kit {

void requestReview() { appendServiceRecord("review-requests.jsonl", {{"call", "requestReview"}}); }

}  // namespace kit

#pragma once

namespace kit {

// Asks the system to invite the user to rate the app. The simulated phone shows nothing; the
// request is logged in <home>/Services/review-requests.jsonl.
void requestReview();

}  // namespace kit

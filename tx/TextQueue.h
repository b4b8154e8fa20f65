#pragma once
// Text queue and beacon.

namespace platform {
class TextBox;
}

namespace tx {

// After every playback refill: takes the next character of memo4 ("Data to send")
// into the ring and memo5 ("Sent Data"); refills an empty memo4 from memo6 while
// the beacon is on.
void TextQueueStep(platform::TextBox& memo4, platform::TextBox& memo5, platform::TextBox& memo6);
// A typed key as the send and beacon boxes take it: "a".."z" become capitals.
char TypedKey(char key);

}  // namespace tx

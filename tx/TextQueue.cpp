#include "tx/TextQueue.h"
// Placeholder until the text queue lands.
namespace tx {
void TextQueueStep(platform::TextBox&, platform::TextBox&, platform::TextBox&) {}
char TypedKey(char key) { return key; }
}  // namespace tx

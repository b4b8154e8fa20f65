#pragma once
// Files that appear whole: written under a temporary name in the same folder,
// flushed, then renamed, so that a folder watcher, an uploader or a crash never
// meets a short file under the final name; the folder is synced after the
// rename, so that the name survives a power cut too. New files get the usual
// mode (0666 less the umask) without the umask ever being changed.
#include <functional>
#include <string>

namespace platform {

// Replaces (or creates) `path` with `bytes`; the mode of a replaced file is
// kept. A link at `path` is itself replaced, never followed. false with the
// system's reason when it cannot.
bool ReplaceWholeFile(const std::string& path, const std::string& bytes, std::string& reason);

enum class NewFileResult { Written, Exists, Failed };
// Creates `path` with `bytes`, never replacing a file of that name (Exists).
NewFileResult CreateWholeFile(const std::string& path, const std::string& bytes, std::string& reason);

// For tests: called between the write of the temporary file and its rename
// (to stand in for a crash there). Empty to reset.
void SetBeforeRenameHook(std::function<void()> hook);

}  // namespace platform

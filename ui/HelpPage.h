#pragma once
// Where Help finds its page.
#include <QString>
#include <QStringList>

namespace app {

inline constexpr const char* kHelpPage = "tamblin.htm";

// The places looked at, in order: the working folder, the installed
// share/tamblin/ beside the program's bin/ folder, the source tree the program
// was built from.
QStringList HelpPageCandidates(const QString& workingDir, const QString& programDir);
// The first of them that exists; the working folder's when none does.
QString HelpPagePath(const QString& workingDir, const QString& programDir);

}  // namespace app

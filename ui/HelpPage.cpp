#include "ui/HelpPage.h"

#include <QDir>
#include <QFileInfo>

// From the installed bin/ folder to share/tamblin/, and the source tree: set by the build.
#ifndef TAMBLIN_HELP_FROM_BIN
#define TAMBLIN_HELP_FROM_BIN "../share/tamblin"
#endif
#ifndef TAMBLIN_SOURCE_DIR
#define TAMBLIN_SOURCE_DIR ""
#endif

namespace app {

QStringList HelpPageCandidates(const QString& workingDir, const QString& programDir) {
    QStringList list;
    list << QDir(workingDir).absoluteFilePath(kHelpPage);
    list << QDir::cleanPath(QDir(programDir).absoluteFilePath(TAMBLIN_HELP_FROM_BIN) + "/" + kHelpPage);
    if (TAMBLIN_SOURCE_DIR[0] != '\0') list << QDir(TAMBLIN_SOURCE_DIR).absoluteFilePath(kHelpPage);
    return list;
}

QString HelpPagePath(const QString& workingDir, const QString& programDir) {
    const QStringList list = HelpPageCandidates(workingDir, programDir);
    for (const QString& p : list) {
        if (QFileInfo(p).isFile()) return p;
    }
    return list.first();
}

}  // namespace app

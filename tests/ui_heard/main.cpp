#include "support/QtTestMain.h"

TAMBLIN_QT_TEST_MAIN()

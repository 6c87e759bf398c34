#include "bmpdecoder.h"
#include <QtTest>
class tst_BmpDecoder : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(tst_BmpDecoder)
#include "tst_bmpdecoder.moc"

#include "batchprocess.h"
#include "bmpbuilder.h"
#include "writerfolders.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace clitest;

namespace {

// A page of the test's own that holds the report in a frame, as its document (srcdoc, so of the
// page's own origin), and, once the frame has loaded, writes what the browser made of it into
// its #result: every picture's decoded size, whatever names a place outside the report, what the
// frame fetched and whether a script ran in it. A script is put into the report's body to see
// that the report's own policy, which still governs the frame's document, keeps it from running.
QByteArray probePage(QByteArray report)
{
    report.replace("<body>", "<body><script>window.probeRan = true;</script>");
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>\n"
           "<iframe id=\"report\" style=\"width:1000px;height:800px\" srcdoc=\""
           + QString::fromUtf8(report).toHtmlEscaped().toUtf8()
           + "\"></iframe>\n<pre id=\"result\">not loaded</pre>\n<script>\n"
             "document.getElementById('report').addEventListener('load', () => {\n"
             "  const frame = document.getElementById('report');\n"
             "  const doc = frame.contentDocument;\n"
             "  const images = [...doc.images];\n"
             "  const undecoded = images.filter(i => !i.complete || i.naturalWidth === 0).length;\n"
             "  const outside = [];\n"
             "  for (const element of doc.querySelectorAll('*')) {\n"
             "    for (const name of ['src', 'href', 'srcset', 'poster', 'data', 'action', 'background']) {\n"
             "      const value = element.getAttribute(name);\n"
             "      if (value !== null && !value.startsWith('data:') && !value.startsWith('#'))\n"
             "        outside.push(name + '=' + value);\n"
             "    }\n"
             "    if (/url\\(/i.test(element.getAttribute('style') || '')) outside.push('style url()');\n"
             "  }\n"
             "  for (const sheet of doc.styleSheets)\n"
             "    for (const rule of sheet.cssRules)\n"
             "      if (/url\\(|@import/i.test(rule.cssText)) outside.push('css ' + rule.cssText);\n"
             "  const fetched = frame.contentWindow.performance.getEntriesByType('resource').length;\n"
             "  const policy = doc.querySelector('meta[http-equiv=\"Content-Security-Policy\"]');\n"
             "  document.getElementById('result').textContent = 'images=' + images.length\n"
             "    + ' undecoded=' + undecoded + ' outside=' + outside.length + ' fetched=' + fetched\n"
             "    + ' scripts=' + doc.scripts.length + ' ran=' + (frame.contentWindow.probeRan === true)\n"
             "    + ' policy=' + (policy ? policy.content.replaceAll(' ', '_') : 'none')\n"
             "    + (outside.length ? ' first=' + outside[0] : '');\n"
             "});\n"
             "</script></body></html>\n";
}

} // namespace

class TestReportBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void reportRendersSelfContained();

private:
    QString chromium_;
    QTemporaryDir dir_;
};

void TestReportBrowser::initTestCase()
{
    chromium_ = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium_.isEmpty())
        QSKIP("chromium is not installed (tools/install-deps.sh test installs it)");
    QVERIFY(dir_.isValid());
}

// A report of writer folders named like markup, with a copy, a blank page and a swapped pair,
// opened in a real browser: every picture decodes, nothing outside the page is named or fetched,
// and the policy that runs no script is in force.
void TestReportBrowser::reportRendersSelfContained()
{
    QStringList folders;
    for (int writer = 0; writer < 6; ++writer) {
        const QString folder = QStringLiteral("<img src=x onerror=alert(1)>%1").arg(writer);
        QVERIFY(QDir(dir_.path()).mkdir(folder));
        folders.append(folder);
        for (int digit = 0; digit < 10; ++digit) {
            int shown = writer == 2 && (digit == 4 || digit == 7) ? 11 - digit : digit;
            QImage image = writer == 3 && digit == 0 ? whitePage(40, 50) : drawing(shown, writer);
            if (writer == 4 && digit == 5)
                image = drawing(5, 1);
            QVERIFY(writeFile(dir_.filePath(QStringLiteral("%1/%2.bmp").arg(folder).arg(digit)),
                              buildBmp(image, BmpKind::Rgb24)));
        }
    }
    const BatchResult run =
        runBatch(dir_.path(), QStringList{QStringLiteral("--quiet"), QStringLiteral("--no-pictures"),
                                          QStringLiteral("--report"), QStringLiteral("r.html")}
                                  + folders);
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    const QByteArray report = readAll(dir_.filePath(QStringLiteral("r.html")));
    const qsizetype cards = report.count("<figure");
    QVERIFY2(cards >= 4, report.constData());
    QVERIFY(writeAll(dir_.filePath(QStringLiteral("probe.html")), probePage(report)));

    QTemporaryDir profile;
    QVERIFY(profile.isValid());
    QStringList arguments{QStringLiteral("--headless"),
                          QStringLiteral("--disable-gpu"),
                          QStringLiteral("--no-first-run"),
                          QStringLiteral("--disable-background-networking"),
                          QStringLiteral("--disable-component-update"),
                          QStringLiteral("--disable-sync"),
                          QStringLiteral("--user-data-dir=") + profile.path(),
                          QStringLiteral("--virtual-time-budget=10000"),
                          QStringLiteral("--dump-dom"),
                          QUrl::fromLocalFile(dir_.filePath(QStringLiteral("probe.html"))).toString()};
    // Chromium's sandbox refuses to start as root.
    if (::geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    QProcess browser;
    browser.start(chromium_, arguments);
    QVERIFY2(browser.waitForFinished(120000), "chromium did not finish");
    const QByteArray dom = browser.readAllStandardOutput();
    const QRegularExpressionMatch result =
        QRegularExpression(QStringLiteral("<pre id=\"result\">([^<]*)</pre>")).match(QString::fromUtf8(dom));
    QVERIFY2(result.hasMatch(), browser.readAllStandardError().right(2000).constData());
    QCOMPARE(result.captured(1),
             QStringLiteral("images=%1 undecoded=0 outside=0 fetched=0 scripts=1 ran=false "
                            "policy=default-src_'none';_img-src_data:;_style-src_'unsafe-inline'")
                 .arg(2 * cards));
}

QTEST_GUILESS_MAIN(TestReportBrowser)
#include "tst_reportbrowser.moc"

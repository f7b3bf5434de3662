#include "Explorer1.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLibrary>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace quellin {

namespace {

Q_LOGGING_CATEGORY(lcNoticeboard, "quellin.noticeboard")
// What the helper and its web engine print: page console messages, the engine's own
// diagnostics. None of it is for the user, so it is off unless asked for.
Q_LOGGING_CATEGORY(lcHelperChatter, "quellin.noticeboard.helper", QtInfoMsg)

constexpr char kHelperName[] = "quellin-noticeboard";
constexpr char kWebViewModuleName[] = "quellin-webview.so";
// The helper writes only short status lines; anything longer is not from it.
constexpr qsizetype kMaxHelperLine = 256;
// Longer lines of chatter are cut in the log.
constexpr qsizetype kMaxChatterLine = 1024;

void LogChatter(const QByteArray& bytes) {
    if (!lcHelperChatter().isDebugEnabled())
        return;
    for (const QByteArray& line : bytes.split('\n')) {
        if (!line.trimmed().isEmpty())
            qCDebug(lcHelperChatter).noquote()
                << QString::fromLocal8Bit(line.left(kMaxChatterLine));
    }
}

// Holds the helpers that were let go until each has ended, after their controls are gone.
// Those still running when the program ends are stopped then.
class HelperReaper : public QObject {
public:
    static HelperReaper* Instance() {
        static QPointer<HelperReaper> reaper;
        if (reaper == nullptr)
            reaper = new HelperReaper(QCoreApplication::instance());
        return reaper;
    }

    ~HelperReaper() override {
        for (QProcess* helper : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
            helper->disconnect();
            helper->kill();
            helper->waitForFinished(1000);
        }
    }

private:
    using QObject::QObject;
};

// The helper ends by itself once its input closes, and is reaped when it does: closing the
// lobby never waits for it. One that is still running after the grace time is killed.
void LetHelperEnd(QProcess* helper) {
    if (helper->state() == QProcess::NotRunning) {
        helper->deleteLater();
        return;
    }
    helper->setParent(HelperReaper::Instance());
    QObject::connect(helper, &QProcess::readyReadStandardOutput, helper,
                     [helper] { helper->readAllStandardOutput(); });
    QObject::connect(helper, &QProcess::readyReadStandardError, helper,
                     [helper] { LogChatter(helper->readAllStandardError()); });
    QObject::connect(helper, &QProcess::finished, helper, &QObject::deleteLater);
    QTimer::singleShot(CExplorer1::kHelperGraceMs, helper, [helper] { helper->kill(); });
    helper->closeWriteChannel();
}

} // namespace

CExplorer1::CExplorer1(QWidget* parent) : QWidget(parent) {}

CExplorer1::~CExplorer1() {
    StopHelper();
}

// A file of the noticeboard's: the one the environment names, else the one beside this
// program, else the installed one.
QString CExplorer1::NoticeboardFile(const char* variable, const char* name) {
    const QString chosen = qEnvironmentVariable(variable);
    if (!chosen.isEmpty())
        return chosen;
    const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString beside = folder + QLatin1String(name);
    if (QFileInfo::exists(beside))
        return beside;
#ifdef QUELLIN_NOTICEBOARD_INSTALLED
    return QDir::cleanPath(folder + QLatin1String(QUELLIN_NOTICEBOARD_INSTALLED) +
                           QLatin1Char('/') + QLatin1String(name));
#else
    return QString();
#endif
}

QString CExplorer1::HelperPath() {
    return NoticeboardFile("QUELLIN_NOTICEBOARD_HELPER", kHelperName);
}

QString CExplorer1::WebViewModulePath() {
    return NoticeboardFile("QUELLIN_WEBVIEW_MODULE", kWebViewModuleName);
}

qint64 CExplorer1::HelperProcessId() const {
    return m_pHelper != nullptr ? m_pHelper->processId() : 0;
}

void CExplorer1::Navigate(const QString& url) {
    m_Url = url;
    if (m_pView != nullptr) {
        m_pView->setProperty("url", QUrl(url));
        return;
    }
    // The helper starts once this control shows in its window (see showEvent).
    if (m_pHelper == nullptr && !isVisible())
        return;
    ShowPage();
}

void CExplorer1::ShowPage() {
    if (m_pHelper == nullptr && (m_HelperTried || !StartHelper())) {
        UseInProcessView();
        return;
    }
    // A helper that failed to start at once has handed the page to this process already.
    if (m_pHelper != nullptr)
        m_pHelper->write(m_Url.toUtf8() + '\n');
}

// The native window the helper draws in is made now, in the window this control shows in: one
// made earlier would be replaced when the form is placed in the main window.
void CExplorer1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_pHelper == nullptr && m_pView == nullptr && m_pFailure == nullptr && !m_Url.isEmpty())
        ShowPage();
}

// A window of its own inside a container, as the table has: giving this control a native
// window instead would make every control around it native too, and a box then opened over
// the lobby would never paint.
WId CExplorer1::HelperParentWindow() {
    if (m_pHost == nullptr) {
        m_pHost = new QWindow;
        m_pHostContainer = QWidget::createWindowContainer(m_pHost, this);
        m_pHostContainer->setGeometry(rect());
        m_pHostContainer->show();
    }
    return m_pHost->winId();
}

// The helper draws into a native window inside this control, which exists from here on.
bool CExplorer1::StartHelper() {
    m_HelperTried = true;
    const QString helper = HelperPath();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || helper.isEmpty() ||
        !QFileInfo(helper).isExecutable())
        return false;
    const WId window = HelperParentWindow();
    m_pHelper = new QProcess(this);
    connect(m_pHelper, &QProcess::readyReadStandardOutput, this, &CExplorer1::ReadHelper);
    connect(m_pHelper, &QProcess::readyReadStandardError, this,
            [this] { LogChatter(m_pHelper->readAllStandardError()); });
    connect(m_pHelper, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            HelperFailed();
    });
    connect(m_pHelper, &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus status) { HelperEnded(code, status); });
    const QStringList args = {QString::number(quint64(window)), QString::number(width()),
                              QString::number(height())};
    m_pHelper->start(helper, args);
    return true;
}

void CExplorer1::ReadHelper() {
    m_HelperOutput += m_pHelper->readAllStandardOutput();
    for (qsizetype end = m_HelperOutput.indexOf('\n'); end >= 0;
         end = m_HelperOutput.indexOf('\n')) {
        const QByteArray line = m_HelperOutput.left(end);
        m_HelperOutput.remove(0, end + 1);
        if (line == "loaded 1" || line == "loaded 0")
            emit loadFinished(line.endsWith('1'));
    }
    if (m_HelperOutput.size() > kMaxHelperLine)
        m_HelperOutput.clear();
}

// A helper that cannot start leaves the page to this process.
void CExplorer1::HelperFailed() {
    m_pHelper->deleteLater();
    m_pHelper = nullptr;
    DropHelperWindow();
    UseInProcessView();
}

// A helper that ends while the page shows (it crashed, or its window went) would leave the
// control blank: the page is drawn in this process from then on.
void CExplorer1::HelperEnded(int exitCode, int exitStatus) {
    if (exitStatus == QProcess::CrashExit)
        qCWarning(lcNoticeboard, "The noticeboard's helper crashed; the page is now drawn by "
                                 "the client itself.");
    else
        qCWarning(lcNoticeboard,
                  "The noticeboard's helper ended (exit code %d); the page is now "
                  "drawn by the client itself.",
                  exitCode);
    LogChatter(m_pHelper->readAllStandardError());
    m_pHelper->deleteLater();
    m_pHelper = nullptr;
    DropHelperWindow();
    UseInProcessView();
}

void CExplorer1::DropHelperWindow() {
    delete m_pHostContainer; // and the window it holds
    m_pHostContainer = nullptr;
    m_pHost = nullptr;
}

void CExplorer1::AddToLayout(QWidget* widget) {
    auto* column = qobject_cast<QVBoxLayout*>(layout());
    if (column == nullptr) {
        column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
    }
    column->addWidget(widget);
}

// The web view comes from its module, loaded now and kept for the program's life, as Qt's
// own plugins are. Without it the page cannot be shown, and the control says so.
void CExplorer1::UseInProcessView() {
    if (m_pView == nullptr) {
        using NewWebView = QWidget* (*)(QWidget*);
        QLibrary module(WebViewModulePath());
        const auto create = reinterpret_cast<NewWebView>(module.resolve("quellin_new_web_view"));
        if (create == nullptr) {
            qCWarning(lcNoticeboard, "The noticeboard cannot be shown: %s",
                      qPrintable(module.errorString()));
            ShowFailureText();
            emit loadFinished(false);
            return;
        }
        m_pView = create(this);
        AddToLayout(m_pView);
        connect(m_pView, SIGNAL(loadFinished(bool)), this, SIGNAL(loadFinished(bool)));
        m_pView->show();
    }
    if (!m_Url.isEmpty())
        m_pView->setProperty("url", QUrl(m_Url));
}

void CExplorer1::ShowFailureText() {
    if (m_pFailure != nullptr)
        return;
    m_pFailure = new QLabel(QStringLiteral("The noticeboard page cannot be shown."), this);
    m_pFailure->setAlignment(Qt::AlignCenter);
    m_pFailure->setWordWrap(true);
    AddToLayout(m_pFailure);
    m_pFailure->show();
}

// Closing its input tells the helper to go; it is reaped once it has (see LetHelperEnd).
void CExplorer1::StopHelper() {
    if (m_pHelper == nullptr)
        return;
    QProcess* helper = std::exchange(m_pHelper, nullptr);
    helper->disconnect(this);
    LetHelperEnd(helper);
}

} // namespace quellin

#include "Explorer1.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QProcess>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace quellin {

namespace {

constexpr char kHelperName[] = "quellin-noticeboard";
constexpr char kWebViewModuleName[] = "quellin-webview.so";
// The helper writes only short status lines; anything longer is not from it.
constexpr qsizetype kMaxHelperLine = 256;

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
    if (m_pHelper == nullptr && m_pView == nullptr && !m_Url.isEmpty())
        ShowPage();
}

// A window of its own inside a container, as the table has: giving this control a native
// window instead would make every control around it native too, and a box then opened over
// the lobby would never paint.
WId CExplorer1::HelperParentWindow() {
    if (m_pHost == nullptr) {
        m_pHost = new QWindow;
        QWidget* container = QWidget::createWindowContainer(m_pHost, this);
        container->setGeometry(rect());
        container->show();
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
    m_pHelper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_pHelper, &QProcess::readyReadStandardOutput, this, &CExplorer1::ReadHelper);
    connect(m_pHelper, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            HelperFailed();
    });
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
    UseInProcessView();
}

// The web view comes from its module, loaded now and kept for the program's life, as Qt's
// own plugins are. Without it the page cannot be shown, and says so.
void CExplorer1::UseInProcessView() {
    if (m_pView == nullptr) {
        using NewWebView = QWidget* (*)(QWidget*);
        QLibrary module(WebViewModulePath());
        const auto create = reinterpret_cast<NewWebView>(module.resolve("quellin_new_web_view"));
        if (create == nullptr) {
            emit loadFinished(false);
            return;
        }
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_pView = create(this);
        layout->addWidget(m_pView);
        connect(m_pView, SIGNAL(loadFinished(bool)), this, SIGNAL(loadFinished(bool)));
        m_pView->show();
    }
    if (!m_Url.isEmpty())
        m_pView->setProperty("url", QUrl(m_Url));
}

// Closing its input tells the helper to go; it is stopped outright, since its window is
// about to go with this control's.
void CExplorer1::StopHelper() {
    if (m_pHelper == nullptr)
        return;
    m_pHelper->disconnect(this);
    m_pHelper->closeWriteChannel();
    m_pHelper->kill();
    m_pHelper->waitForFinished(2000);
    delete m_pHelper;
    m_pHelper = nullptr;
}

} // namespace quellin

#pragma once
// The embedded web browser of the lobby form's noticeboard.
//
// On X11 the page is drawn by a helper program (quellin-noticeboard) inside a native window
// in this control, so the web engine runs only while the lobby shows the page: it starts
// with the first Navigate and ends with the control. Where the helper cannot be used (another
// window system, no helper installed, it fails to start, or it stops while the page shows),
// the page is drawn by a web view in this process instead, from a module loaded only then.
// Without that module either, the control says in plain text that the page cannot be shown.
//
// What the helper and the web engine print goes to the log category
// "quellin.noticeboard.helper" at debug level, which is off unless asked for
// (QT_LOGGING_RULES="quellin.noticeboard.helper.debug=true"). The control's own warnings,
// such as a helper that stopped, use "quellin.noticeboard" and always show.

#include <QByteArray>
#include <QString>
#include <QWidget>

class QLabel;
class QProcess;
class QWindow;

namespace quellin {

class CExplorer1 : public QWidget {
    Q_OBJECT
public:
    explicit CExplorer1(QWidget* parent = nullptr);
    ~CExplorer1() override;

    // Loads the page at url (any scheme the browser knows, including our qrc: pages).
    void Navigate(const QString& url);

    // The helper program: next to this program (the build folder), else where the install
    // puts it (../libexec/quellin/ from the program's folder). The environment variable
    // QUELLIN_NOTICEBOARD_HELPER overrides both.
    static QString HelperPath();
    // The module with the in-process web view (QUELLIN_WEBVIEW_MODULE overrides), found the
    // same way.
    static QString WebViewModulePath();
    // True while a helper process draws the page.
    bool DrawnByHelper() const { return m_pHelper != nullptr; }
    // The helper's process id; 0 when there is none.
    qint64 HelperProcessId() const;
    // The in-process web view, once the page is drawn in this process; it has the properties
    // "url" and "title".
    QWidget* InProcessView() const { return m_pView; }
    // The text shown when the page cannot be shown at all; null until then.
    QLabel* FailureText() const { return m_pFailure; }
    // A stopped helper is left to end by itself once its input closes; one that is still
    // running after this long is killed.
    static constexpr int kHelperGraceMs = 5000;

signals:
    // A page has finished loading, successfully or not.
    void loadFinished(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowPage();
    bool StartHelper();
    WId HelperParentWindow();
    void ReadHelper();
    void HelperFailed();
    void HelperEnded(int exitCode, int exitStatus);
    void DropHelperWindow();
    void UseInProcessView();
    void ShowFailureText();
    void AddToLayout(QWidget* widget);
    void StopHelper();
    static QString NoticeboardFile(const char* variable, const char* name);

    QProcess* m_pHelper = nullptr;
    QWindow* m_pHost = nullptr; // where the helper draws; owned by its container
    QWidget* m_pHostContainer = nullptr;
    QWidget* m_pView = nullptr;
    QLabel* m_pFailure = nullptr;
    QByteArray m_HelperOutput;
    QString m_Url; // the last address asked for
    bool m_HelperTried = false;
};

} // namespace quellin

/*
 * Implements the windowed console for the game server. The constructor builds the widgets, binds
 * the two CLogEditControl buffers to their text edits and reflects the server's log switches in
 * the checkboxes. START GS starts the server once and changes the title. Update copies the client
 * counts, and Send broadcasts chat only after the server has started. Return, Enter and Escape
 * never close the dialog. Closing the window shuts down a started server, and the destructor
 * detaches the log controls so the server no longer touches the widgets.
 */
#include "VorlaneDlg.h"

#include "MessageBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Dialog units of the console's template, converted with the 6 x 13 pixel base units.
constexpr int DLG_WIDTH_PX = 1028; // 685 dialog units
constexpr int DLG_HEIGHT_PX = 582; // 358 dialog units
// The console's chat reaches the lobbies as a newline and the text: at most 209 bytes.
constexpr int MAX_CONSOLE_CHAT = MAX_CHAT_TEXT - 1;

// Each widget's object name is "idc" followed by its control id, which lets Control find it by id.
// For example, id 5 becomes "idc5".
QString ControlName(int id) {
    return QStringLiteral("idc%1").arg(id);
}

template <class W> W* Named(W* widget, int id) {
    widget->setObjectName(ControlName(id));
    return widget;
}

// Turning off auto-default and default stops Return from pressing any button in the dialog.
QPushButton* MakeButton(const QString& caption, int id) {
    auto* button = Named(new QPushButton(caption), id);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

// The erase removes at most what remains, so a count above the length empties the buffer. The
// display is not refreshed here; it catches up on the next append or clear.
void CLogEditControl::RemoveLeading(int count) {
    if (count > 0)
        m_Text.erase(0, static_cast<size_t>(count));
}

void CLogEditControl::AppendAtEnd(std::string_view text) {
    m_Text.append(text);
    Refresh();
}

void CLogEditControl::ClearAll() {
    m_Text.clear();
    Refresh();
}

// m_Text keeps the raw bytes, carriage returns included. The whole text is redecoded as Latin-1,
// stripped of CR and set again on each refresh, then scrolled to the end. A buffer without an edit
// does nothing.
void CLogEditControl::Refresh() {
    if (!m_pEdit)
        return;
    QString shown = QString::fromLatin1(m_Text.data(), static_cast<qsizetype>(m_Text.size()));
    shown.remove(QLatin1Char('\r'));
    m_pEdit->setPlainText(shown);
    m_pEdit->moveCursor(QTextCursor::End);
    m_pEdit->verticalScrollBar()->setValue(m_pEdit->verticalScrollBar()->maximum());
}

CVorlaneDlg::CVorlaneDlg(CGmsSvr& svr, QWidget* parent)
    : QDialog(parent), m_Svr(svr), m_Timers(svr) {
    Q_INIT_RESOURCE(vorlane);
    setWindowIcon(QIcon(QStringLiteral(":/server/128.xpm")));
    BuildControls();
    // The log buffers are bound only after BuildControls, because the edits do not exist before
    // it.
    m_ErrLog = CLogEditControl(m_pErrEdit);
    m_CmtLog = CLogEditControl(m_pCmtEdit);
    CreateDbFolder(m_Svr.DbDir());
    Control(IDC_TEST)->setEnabled(false);
    // The commentary box starts disabled and only shows the server's current setting.
    m_pCmtCheck->setEnabled(false);
    m_pErrCheck->setChecked(m_Svr.Log().ErrorOn());
    m_pCmtCheck->setChecked(m_Svr.Log().CommentaryOn());
    SetTitle();
}

CVorlaneDlg::~CVorlaneDlg() {
    // The server outlives the window: it must not write to these controls any more.
    m_Svr.Log().AttachControls(nullptr, nullptr);
}

void CVorlaneDlg::BuildControls() {
    setFixedSize(DLG_WIDTH_PX, DLG_HEIGHT_PX);
    m_pStart = MakeButton(QStringLiteral("START GS"), IDC_START_GS);
    m_pErrEdit = Named(new QPlainTextEdit, IDC_ERROR_LOG);
    m_pCmtEdit = Named(new QPlainTextEdit, IDC_COMMENTARY_LOG);
    for (QPlainTextEdit* edit : {m_pErrEdit, m_pCmtEdit}) {
        edit->setReadOnly(true);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    m_pErrCheck = Named(new QCheckBox(QStringLiteral("Error")), IDC_ERROR_CHECK);
    m_pCmtCheck = Named(new QCheckBox(QStringLiteral("Commentary")), IDC_COMMENTARY_CHECK);
    m_pTotal = Named(new QLabel, IDC_TOTAL_CLIENTS);
    m_pMax = Named(new QLabel, IDC_MAX_CLIENTS);
    m_pChat = Named(new QLineEdit, IDC_CHAT_TEXT);
    m_pChat->setMaxLength(MAX_CONSOLE_CHAT);
    QPushButton* update = MakeButton(QStringLiteral("Update"), IDC_UPDATE);
    QPushButton* send = MakeButton(QStringLiteral("Send"), IDC_SEND);
    QPushButton* info = MakeButton(QStringLiteral("Info"), IDC_INFO);
    QPushButton* test = MakeButton(QStringLiteral("Test"), IDC_TEST);

    auto* logs = new QGridLayout;
    logs->addWidget(new QLabel(QStringLiteral("Error logging:")), 0, 0);
    logs->addWidget(new QLabel(QStringLiteral("Commentary logging:")), 0, 1);
    logs->addWidget(m_pErrEdit, 1, 0);
    logs->addWidget(m_pCmtEdit, 1, 1);

    auto* logging = new QGroupBox(QStringLiteral("Logging"));
    auto* loggingBox = new QVBoxLayout(logging);
    loggingBox->addWidget(m_pErrCheck);
    loggingBox->addWidget(m_pCmtCheck);

    auto* stats = new QGroupBox(QStringLiteral("Statistics"));
    auto* statsGrid = new QGridLayout(stats);
    statsGrid->addWidget(new QLabel(QStringLiteral("Total Clients:")), 0, 0);
    statsGrid->addWidget(m_pTotal, 0, 1);
    statsGrid->addWidget(new QLabel(QStringLiteral("Max Clients:")), 1, 0);
    statsGrid->addWidget(m_pMax, 1, 1);
    statsGrid->addWidget(update, 0, 2, 2, 1);

    auto* chat = new QGroupBox(QStringLiteral("Send chat text to all clients in lobby"));
    auto* chatRow = new QHBoxLayout(chat);
    chatRow->addWidget(m_pChat, 1);
    chatRow->addWidget(send);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_pStart);
    buttons->addWidget(info);
    buttons->addWidget(test);

    auto* bottom = new QHBoxLayout;
    bottom->addLayout(buttons);
    bottom->addWidget(logging);
    bottom->addWidget(stats);
    bottom->addWidget(chat, 1);

    auto* root = new QVBoxLayout(this);
    root->addLayout(logs, 1);
    root->addLayout(bottom);

    connect(m_pStart, &QPushButton::clicked, this, &CVorlaneDlg::OnStartGs);
    connect(update, &QPushButton::clicked, this, &CVorlaneDlg::OnUpdate);
    connect(send, &QPushButton::clicked, this, &CVorlaneDlg::OnSend);
    connect(info, &QPushButton::clicked, this, &CVorlaneDlg::OnInfo);
    connect(m_pErrCheck, &QCheckBox::toggled, this, &CVorlaneDlg::OnLogChecks);
    connect(m_pCmtCheck, &QCheckBox::toggled, this, &CVorlaneDlg::OnLogChecks);
}

// Returns nullptr when no child carries that id's name.
QWidget* CVorlaneDlg::Control(int id) const {
    return findChild<QWidget*>(ControlName(id));
}

void CVorlaneDlg::SetTitle() {
    const char* format =
        m_Started ? "Tovel Games Server Active.  PORT: %1" : "Tovel Games Server.  PORT: %1";
    setWindowTitle(QString::fromLatin1(format).arg(m_Svr.Port()));
}

// Pushes both checkbox states to the server's log. It runs on each toggle and again before
// starting and before sending chat.
void CVorlaneDlg::OnLogChecks() {
    m_Svr.Log().SetErrorOn(m_pErrCheck->isChecked());
    m_Svr.Log().SetCommentaryOn(m_pCmtCheck->isChecked());
}

// The log switches are applied even on a repeated click. If StartGmsSvr fails, the button stays
// enabled so the start can be retried.
void CVorlaneDlg::OnStartGs() {
    OnLogChecks();
    if (m_Started)
        return;
    if (!m_Svr.StartGmsSvr(this, true))
        return;
    m_Started = true;
    m_pStart->setEnabled(false);
    SetTitle();
}

void CVorlaneDlg::OnUpdate() {
    m_pTotal->setText(QString::number(m_Svr.TotClients()));
    m_pMax->setText(QString::number(m_Svr.MaxClients()));
}

// Chat is sent only while the server runs. The text is encoded as Latin-1 and prefixed with a
// newline. With the edit capped at MAX_CONSOLE_CHAT characters, the line stays within
// MAX_CHAT_TEXT bytes.
void CVorlaneDlg::OnSend() {
    if (!m_Started)
        return;
    OnLogChecks();
    const QByteArray text = m_pChat->text().toLatin1();
    // An empty edit sends nothing.
    if (text.isEmpty())
        return;
    const QByteArray line = "\n" + text;
    m_Svr.SendToAllClients(Pckt::ChatText, static_cast<int>(line.size()), line.constData(), nullptr,
                           true);
}

// The database folder shown comes from the server at the moment of the call.
QString CVorlaneDlg::InfoText() const {
    QString text;
    text += QStringLiteral("What is this program for:\n\n");
    text += QStringLiteral("This program is the Tovel Games Server. It facilitates multiplayer "
                           "gaming over the internet\n");
    text += QStringLiteral("and can service up to 150 clients simultaneously.\n\n");
    text += QStringLiteral("Instructions for use:\n\n");
    text += QStringLiteral("The program must be given full access to the internet, meaning, no "
                           "firewall restrictions and\n");
    text += QStringLiteral("'port forwarding' set up if the server is running behind a router. "
                           "You need to give the server's\n");
    text += QStringLiteral("IP address out to clients you want to accept. The IP address can be "
                           "publicized on the Tovel\n");
    text += QStringLiteral("client noticeboard. The 'START GS' starts the server program "
                           "running.\n\n");
    text += QStringLiteral("Server port - See main window title bar.\n");
    text += QStringLiteral("Client database is stored in - ") +
            QString::fromStdString(m_Svr.DbDir().string()) + QStringLiteral("/\n\n");
    text += QStringLiteral("Version 1.0 (build 277).");
    return text;
}

void CVorlaneDlg::OnInfo() {
    quellin::ShowMessageBox(this, InfoText(), QStringLiteral("Tovel Games Server"),
                            QMessageBox::Information);
}

// All other keys fall through to QDialog's normal handling.
void CVorlaneDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept(); // neither closes the console
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// Overriding reject with an empty body keeps the dialog open, whichever path reaches it.
void CVorlaneDlg::reject() {
    // Escape reaches here through the dialog's shortcut handling: ignore it.
}

// A started server is shut down before the window goes. done(Accepted) then ends the dialog's
// event loop with an accepted result.
void CVorlaneDlg::closeEvent(QCloseEvent* event) {
    if (m_Started) {
        m_Svr.ShutDownGmsSvr(false);
        m_Started = false;
    }
    event->accept();
    done(QDialog::Accepted);
}

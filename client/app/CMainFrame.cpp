/*
 * The client's main window. It shows one central form at a time, either the lobby or a game,
 * switches between them, and passes the session object's (m_GmsSvrCnt) callbacks to whichever form
 * is shown. A few flags decide which menu commands are enabled and what the title says:
 * m_CurrentForm, m_SessionActive, m_LobbyConnected, m_Practice, m_LeaveAllowed and m_Online.
 * Commands and session callbacks change these flags, then call UpdateTitle and UpdateCommandStates
 * to recompute the title and menus. Session callbacks also drive lobby loading progress,
 * reconnecting, rejoining a game the server held, and a separate watch window fed by the same
 * input-to-packet conversion. Teardown runs once through OnDestroy, from either closeEvent or the
 * destructor.
 */
#include "CMainFrame.h"

#include "CGameView.h"
#include "CLobbyView.h"
#include "CSoundManager.h"
#include "CWatchView.h"
#include "FocusReturn.h"
#include "MessageBox.h"
#include "ReplayLauncher.h"
#include "shell/AboutDlg.h"
#include "shell/ConnectDlg.h"
#include "shell/ErrorDlg.h"
#include "shell/ProgressBar.h"
#include "shell/QuellinApp.h"
#include "shell/QuellinSettings.h"
#include "shell/Resources.h"
#include "shell/SettingsDlg.h"
#include "shell/StatusBar.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QTimerEvent>
#include <cstring>

namespace quellin {

namespace {

// TitleText appends the lobby's connection state to this prefix, e.g. "Disconnected" or
// "Connecting".
const QString kLobbyTitle = QStringLiteral("Tovel Games Lobby - ");

// Every character must have a code from 1 to 127.
bool IsAnsi(const QString& text) {
    // Code 0 and anything above 127 fail, so "é" (233) is refused. An empty string passes, because
    // the loop never runs.
    for (const QChar c : text) {
        if (c.unicode() < 1 || c.unicode() > 127) {
            return false;
        }
    }
    return true;
}

// A server's input as the game form takes it.
GamePacket ToPacket(const GameInput& input) {
    GamePacket packet;
    // Only three letters have their own kind; every other letter, known or not, becomes an Aim
    // packet.
    switch (input.letter) {
    case Pckt::MoveData:
        packet.kind = GamePacket::Kind::Shot;
        break;
    case Pckt::CueBallPos:
        packet.kind = GamePacket::Kind::Place;
        break;
    case Pckt::PlyrTimeOut:
        packet.kind = GamePacket::Kind::TimeOut;
        break;
    default:
        packet.kind = GamePacket::Kind::Aim;
        break;
    }
    // The arguments are carried over unchanged; only the kind is translated.
    packet.args = input.args;
    return packet;
}

// The order of the inputs is kept, which the game and watch forms need in order to replay them.
// Reserving first avoids regrowth.
std::vector<GamePacket> ToPackets(const std::vector<GameInput>& inputs) {
    std::vector<GamePacket> packets;
    packets.reserve(inputs.size());
    for (const GameInput& input : inputs) {
        packets.push_back(ToPacket(input));
    }
    return packets;
}

} // namespace

// The session's view of the game form: the form's online entry points.
class GameEventsAdapter : public IOnlineGameEvents {
public:
    // The adapter holds references to the frame and the form. InstallForm and OnDestroy reset
    // m_pGameEvents before the form it refers to is retired or deleted.
    GameEventsAdapter(CMainFrame& frame, CGameView& game) : m_Frame(frame), m_Game(game) {}
    bool IsOnlineGame() const override {
        // Both checks are needed: a practice game is never online, even when m_Online is left over
        // from an earlier online game.
        return !m_Frame.IsPracticeMode() && m_Frame.IsOnlineMode();
    }
    void StartOnlineGame(bool localBreaks) override { m_Game.StartOnlineGame(localBreaks); }
    void PlayOpponentShot(int32_t aimX, int32_t aimY, int32_t power, int32_t side,
                          int32_t top) override {
        m_Game.PlayOpponentShot(aimX, aimY, power, side, top);
    }
    void PlaceOpponentCueBall(int32_t x, int32_t y) override { m_Game.PlaceOpponentCueBall(x, y); }
    void ShowOpponentAim(int32_t x, int32_t y) override { m_Game.ShowOpponentAim(x, y); }
    void ApplyTimeOutFoul() override { m_Game.ApplyTimeOutFoul(); }
    void OnOpponentGone() override { m_Game.OnOpponentGone(); }
    void AbandonOnlineGame() override { m_Game.AbandonOnlineGame(); }
    void AppendOpponentChat(const QString& text) override { m_Game.AppendOpponentChat(text); }
    void OnOpponentDropped(int seconds) override { m_Game.OnOpponentDropped(seconds); }
    void OnOpponentBack(uint64_t hash) override { m_Game.OnOpponentBack(hash); }
    void OnOpponentNotBack() override { m_Game.OnOpponentNotBack(); }
    bool IsOpponentHeld() const override { return m_Game.IsOpponentHeld(); }
    void ShowWatchers(int count) override { m_Game.ShowWatchers(count); }

private:
    CMainFrame& m_Frame;
    CGameView& m_Game;
};

// The lobby form is installed directly here, not through InstallForm, so no game adapter exists
// until a game form is made. Menus are created before the settings are read so that the checkable
// actions exist to receive the stored values.
CMainFrame::CMainFrame(QWidget* parent, const QString& settingsFile)
    : QMainWindow(parent), m_pProgressBar(std::make_unique<CProgressBar>()),
      m_SettingsFile(settingsFile) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(LoadIcon(128));
    InstallFocusReturn();
    m_pReplays = new CReplayLauncher(this);
    CreateMenus();
    CreateStatusBar();
    if (auto* app = qobject_cast<CQuellinApp*>(QCoreApplication::instance())) {
        app->SetInstanceWindow(this);
    }

    CLobbyView* lobby = new CLobbyView(*this);
    m_pForm = lobby;
    setCentralWidget(lobby);
    lobby->OnInitialUpdate();
    // The window is fixed to the client area plus the menu bar's height.
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());

    UpdateTitle();
    const PrefsSettings prefs = OpenSettings()->ReadPrefs();
    m_Skill = prefs.skill;
    m_BreakOffBy = prefs.breakOff;
    m_ChatOnly = prefs.chatOnly;
    m_Activate = prefs.activate;
    // The default of 1 applies when the key is absent, so replays are recorded until the user
    // turns them off.
    m_RecordReplays =
        OpenSettings()->ReadInt(QStringLiteral("Prefs"), QStringLiteral("Replays"), 1) != 0;
    // Blocking signals keeps toggled from firing OnRecordReplays, which would otherwise write back
    // the value just read.
    if (QAction* record = CommandAction(ID_RECORD_REPLAYS)) {
        const QSignalBlocker quiet(record);
        record->setChecked(m_RecordReplays);
    }
    m_AllowWatchers =
        OpenSettings()->ReadInt(QStringLiteral("Prefs"), QStringLiteral("Watchers"), 1) != 0;
    // The session gets the preference before any connection exists, so the first session already
    // uses it.
    m_GmsSvrCnt.SetAllowWatchers(m_AllowWatchers);
    if (QAction* allow = CommandAction(ID_ALLOW_WATCHERS)) {
        const QSignalBlocker quiet(allow);
        allow->setChecked(m_AllowWatchers);
    }
    // Sound comes last. If it fails, a message box is shown, but the frame is still built.
    InitSound();
}

// If closeEvent already tore the frame down, m_Destroyed makes this second call return at once.
CMainFrame::~CMainFrame() {
    OnDestroy();
}

// Teardown happens before the close is accepted, so sounds, session and forms are released even if
// the window object outlives the close.
void CMainFrame::closeEvent(QCloseEvent* event) {
    OnDestroy();
    event->accept();
}

// The end of the frame: a running online game is ended with its message, the session is
// closed without telling anyone, and the sounds go.
void CMainFrame::OnDestroy() {
    // Destructor, close and Exit can all reach here; only the first call does anything.
    if (m_Destroyed) {
        return;
    }
    m_Destroyed = true;
    StopHeartBeatTimer();
    if (m_pWatch) {
        CloseWatchWindow();
    }
    if (CGameView* game = GameForm()) {
        // The session closes without a word: the form sends only its end-of-game message,
        // not that it left the game.
        m_LobbyConnected = false;
        game->DestroyWindow();
    }
    if (m_SessionActive) {
        m_GmsSvrCnt.ShutDownGmsSvrCnt(false);
    }
    // The session is gone: the lobby form must not try to report leaving it.
    m_SessionActive = false;
    m_LobbyConnected = false;
    // m_pForm is cleared and the adapter reset before the widget is deleted. Any callback during
    // the deletion then finds LobbyForm, GameForm and ShownGame all returning null. The local
    // pointer only tests whether a form existed.
    if (QWidget* form = m_pForm) {
        m_pForm = nullptr;
        m_pGameEvents.reset();
        delete takeCentralWidget();
        (void)form;
    }
    // Playback is stopped and the sounds removed before the manager itself is released.
    if (m_pSoundMgr) {
        m_pSoundMgr->StopAll();
        m_pSoundMgr->RemoveAll();
        m_pSoundMgr.reset();
    }
}

// Each call builds a fresh settings object owned by the caller. Without a settings file the
// default store is used; otherwise the named file with a CPasswordProtector. Callers that write
// call Sync themselves.
std::unique_ptr<CQuellinSettings> CMainFrame::OpenSettings() const {
    if (m_SettingsFile.isEmpty()) {
        return std::make_unique<CQuellinSettings>();
    }
    return std::make_unique<CQuellinSettings>(m_SettingsFile, CPasswordProtector());
}

// ---- menu, status bar, title ----

QAction* CMainFrame::AddCommand(QMenu* menu, int id, const QString& text, const QKeySequence& key) {
    // The text after a tab is a shortcut hint and is dropped from the shown text, because the key
    // is set separately. "Pl&ay CPU\tF4" shows as "Pl&ay CPU".
    QString shown = text;
    const int tab = shown.indexOf(QLatin1Char('\t'));
    if (tab >= 0) {
        shown.truncate(tab);
    }
    auto* action = menu->addAction(shown);
    // The "command<id>" object name is how CommandAction finds this action again by id.
    action->setObjectName(QStringLiteral("command%1").arg(id));
    action->setData(id);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        // An application-wide context lets the key work whatever widget in the application has
        // focus.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    // The icon named by the command id, else the one named after the menu text.
    QIcon icon = LoadIcon(id);
    // Fallback example: "&Watch Replay..." loses its '&' and has its spaces replaced, giving the
    // name "Watch_Replay...".
    if (icon.isNull()) {
        QString plain = shown;
        plain.remove(QLatin1Char('&'));
        icon = LoadIconByName(plain.replace(QLatin1Char(' '), QLatin1Char('_')));
    }
    if (!icon.isNull()) {
        action->setIcon(icon);
        action->setIconVisibleInMenu(true);
    }
    // Ids not listed in CommandPrompt, such as ID_ALLOW_WATCHERS, get an empty status tip.
    action->setStatusTip(CommandPrompt(id));
    return action;
}

// Gives the status-bar prompt for each menu command; ids without a prompt get an empty string.
QString CMainFrame::CommandPrompt(int id) {
    switch (id) {
    case ID_PLAY_CPU:
        return QStringLiteral("Play a game against the computer.");
    case ID_LOBBY:
        return QStringLiteral("Return to the games lobby.");
    case ID_PRACTICE:
        return QStringLiteral("Start a practice game.");
    case ID_CONNECT:
        return QStringLiteral("Connect to the games lobby. Registration required for new gamer.");
    case ID_DISCONNECT:
        return QStringLiteral("Disconnect from the games lobby.");
    case ID_APP_EXIT:
        return QStringLiteral("Quit the application.");
    case ID_PREFERENCES:
        return QStringLiteral("Change the preferences.");
    case ID_RULES:
        return QStringLiteral("The rules of the game.");
    case ID_APP_ABOUT:
        return QStringLiteral("Display program information, version number and copyright.");
    case ID_WATCH_REPLAY:
        return QStringLiteral("Watch a recorded game again.");
    case ID_UNDO_SHOT:
        return QStringLiteral("Put the table back as it was before the last shot.");
    case ID_RECORD_REPLAYS:
        return QStringLiteral("Save a replay of every game.");
    default:
        return {};
    }
}

// Exit is wired to close(), so it goes through closeEvent and OnDestroy like the window's close
// button. Rules gets no handler and is kept disabled by CommandEnabled.
void CMainFrame::CreateMenus() {
    QMenu* game = menuBar()->addMenu(QStringLiteral("&Game"));
    connect(AddCommand(game, ID_PLAY_CPU, QStringLiteral("Pl&ay CPU\tF4"), Qt::Key_F4),
            &QAction::triggered, this, &CMainFrame::OnPlayCpu);
    connect(AddCommand(game, ID_LOBBY, QStringLiteral("&Lobby\tF3"), Qt::Key_F3),
            &QAction::triggered, this, &CMainFrame::OnLobby);
    connect(AddCommand(game, ID_PRACTICE, QStringLiteral("&Practice\tF2"), Qt::Key_F2),
            &QAction::triggered, this, &CMainFrame::OnPractice);
    connect(AddCommand(game, ID_CONNECT, QStringLiteral("&Connect/Register\tF1"), Qt::Key_F1),
            &QAction::triggered, this, &CMainFrame::OnConnect);
    connect(AddCommand(game, ID_DISCONNECT, QStringLiteral("&Disconnect"), {}), &QAction::triggered,
            this, &CMainFrame::OnDisconnect);
    game->addSeparator();
    connect(AddCommand(game, ID_WATCH_REPLAY, QStringLiteral("&Watch Replay..."), {}),
            &QAction::triggered, this, &CMainFrame::OnWatchReplay);
    connect(AddCommand(game, ID_UNDO_SHOT, QStringLiteral("&Undo Shot\tCtrl+Z"),
                       QKeySequence(Qt::CTRL | Qt::Key_Z)),
            &QAction::triggered, this, &CMainFrame::OnUndoShot);
    game->addSeparator();
    connect(AddCommand(game, ID_APP_EXIT, QStringLiteral("Exit"), {}), &QAction::triggered, this,
            &QWidget::close);

    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    connect(AddCommand(options, ID_PREFERENCES, QStringLiteral("&Preferences"), {}),
            &QAction::triggered, this, &CMainFrame::OnPreferences);
    // Connected to toggled rather than triggered, so a programmatic setChecked also reaches the
    // handler; that is why the constructor blocks signals while setting it.
    QAction* record = AddCommand(options, ID_RECORD_REPLAYS, QStringLiteral("&Record Replays"), {});
    record->setCheckable(true);
    connect(record, &QAction::toggled, this, &CMainFrame::OnRecordReplays);
    QAction* allow = AddCommand(options, ID_ALLOW_WATCHERS,
                                QStringLiteral("&Allow others to watch my games"), {});
    allow->setCheckable(true);
    // Checked here as a default; the constructor then replaces it with the stored value.
    allow->setChecked(true);
    connect(allow, &QAction::toggled, this, &CMainFrame::OnAllowWatchers);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    AddCommand(help, ID_RULES, QStringLiteral("&Rules"), {});
    help->addSeparator();
    connect(AddCommand(help, ID_APP_ABOUT, QStringLiteral("&About Tovel..."), {}),
            &QAction::triggered, this, &CMainFrame::OnAbout);

    // States are recomputed each time a menu opens, because some of them, such as whether a shot
    // can be undone, change without any call to UpdateCommandStates.
    for (QMenu* menu : {game, options, help}) {
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
    }
    UpdateCommandStates();
}

// Returns null when no action with that id was created.
QAction* CMainFrame::CommandAction(int id) const {
    return findChild<QAction*>(QStringLiteral("command%1").arg(id));
}

// Decides whether a command is enabled from the form shown and the session flags. Ids not listed
// here, such as Exit, About and the two checkable options, are always enabled.
bool CMainFrame::CommandEnabled(int id) const {
    const bool lobby = m_CurrentForm == kLobbyForm;
    switch (id) {
    case ID_PLAY_CPU:
    case ID_PREFERENCES:
    case ID_WATCH_REPLAY:
        return lobby;
    case ID_LOBBY:
        // A CPU game sets m_LeaveAllowed, and practice passes on m_Practice. An online game starts
        // with leaving barred until the game form calls AllowLeaving.
        return !lobby && (m_Practice || m_LeaveAllowed);
    case ID_PRACTICE:
        // Practice is allowed when fully disconnected (both false) or fully connected (both true),
        // but not while the session is still connecting: active, with the lobby not yet loaded.
        return lobby && m_LobbyConnected == m_SessionActive;
    case ID_CONNECT:
        return lobby && !m_SessionActive;
    case ID_DISCONNECT:
        return lobby && m_SessionActive;
    case ID_RULES:
        return false; // no handler: shown disabled
    case ID_UNDO_SHOT:
        return !lobby && GameForm() && GameForm()->CanUndoShot();
    default:
        return true;
    }
}

void CMainFrame::UpdateCommandStates() {
    // The two checkable options are not in this list, so they stay enabled as created.
    for (int id : {ID_PLAY_CPU, ID_LOBBY, ID_PRACTICE, ID_CONNECT, ID_DISCONNECT, ID_APP_EXIT,
                   ID_PREFERENCES, ID_RULES, ID_APP_ABOUT, ID_WATCH_REPLAY, ID_UNDO_SHOT}) {
        if (QAction* action = CommandAction(id)) {
            action->setEnabled(CommandEnabled(id));
        }
    }
}

// If the indicators cannot be set, the function returns false before any pane is configured; the
// constructor does not look at the result.
bool CMainFrame::CreateStatusBar() {
    m_pStatusBar = new CStatusBar(this);
    m_pStatusBar->setObjectName(QStringLiteral("statusBar59393"));
    setStatusBar(m_pStatusBar);
    if (!m_pStatusBar->SetIndicators(2)) {
        return false;
    }
    SetLobbyPanes(kLobbyPane0Width, kLobbyPane1Width);
    m_pStatusBar->SetPaneText(0, CStatusBar::IdleText());
    return true;
}

void CMainFrame::SetLobbyPanes(int pane0Width, int pane1Width) {
    m_pStatusBar->SetPaneInfo(0, pane0Width, true);
    m_pStatusBar->SetPaneInfo(1, pane1Width, true);
}

void CMainFrame::SetStatusText(const QString& text) {
    m_pStatusBar->SetPaneText(0, text);
}

QString CMainFrame::StatusText(int pane) const {
    return m_pStatusBar->GetPaneText(pane);
}

// Lobby titles follow the session's progress. A connected user "player1" gives "Tovel Games Lobby
// - player1 Connected". In a game form, practice takes precedence over the online flag.
QString CMainFrame::TitleText() const {
    if (m_CurrentForm == kLobbyForm) {
        if (!m_SessionActive) {
            return kLobbyTitle + QStringLiteral("Disconnected");
        }
        if (!m_LobbyConnected) {
            return kLobbyTitle + QStringLiteral("Connecting");
        }
        return kLobbyTitle + QString::fromLatin1(m_GmsSvrCnt.UserName()) +
               QStringLiteral(" Connected");
    }
    if (m_Practice) {
        return QStringLiteral("Tovel Practice Game");
    }
    return m_Online ? QStringLiteral("Tovel Online Game") : QStringLiteral("Tovel CPU Game");
}

// On the lobby, any loading progress bar is removed and the status panes go back to their idle
// layout. The title is capped at 255 characters.
void CMainFrame::UpdateTitle() {
    if (m_CurrentForm == kLobbyForm) {
        m_pProgressBar->Destroy();
        SetLobbyPanes(kLobbyPane0Width, kLobbyPane1Width);
        SetStatusText(CStatusBar::IdleText());
    }
    setWindowTitle(TitleText().left(255));
    UpdateCommandStates();
}

// ---- forms ----

CLobbyView* CMainFrame::LobbyForm() const {
    // Returns null unless the lobby is the current form, so callbacks that arrive while another
    // form is shown fall through harmlessly. GameForm below works the same way for the game form.
    return m_CurrentForm == kLobbyForm ? qobject_cast<CLobbyView*>(m_pForm.data()) : nullptr;
}

CGameView* CMainFrame::GameForm() const {
    return m_CurrentForm == kGameForm ? qobject_cast<CGameView*>(m_pForm.data()) : nullptr;
}

// Switching to the form already shown does nothing. InstallForm itself always builds a new form,
// which RejoinGame uses to replace a game form with a new game form.
void CMainFrame::SwitchView(int32_t form) {
    if (form == m_CurrentForm || m_Destroyed) {
        return;
    }
    InstallForm(form);
}

// The order matters. The adapter is reset before anything else, so it never refers to the outgoing
// form. m_CurrentForm is set before OnInitialUpdate, so code run during the update sees the new
// form id. The adapter is made before the game form's OnInitialUpdate, so ShownGame already works
// during it. The old form is retired last.
void CMainFrame::InstallForm(int32_t form) {
    QWidget* old = takeCentralWidget();
    if (old != nullptr) {
        old->hide();
    }
    m_pGameEvents.reset();
    QWidget* created = nullptr;
    if (form == kLobbyForm) {
        created = new CLobbyView(*this);
    } else {
        created = new CGameView(*this);
    }
    m_pForm = created;
    const int32_t previous = m_CurrentForm;
    m_CurrentForm = form;
    setCentralWidget(created);
    created->show();
    if (auto* lobby = qobject_cast<CLobbyView*>(created)) {
        lobby->OnInitialUpdate();
    } else if (auto* game = qobject_cast<CGameView*>(created)) {
        m_pGameEvents = std::make_unique<GameEventsAdapter>(*this, *game);
        game->OnInitialUpdate();
    }
    created->setFocus();
    RetireForm(old, previous);
    UpdateCommandStates();
}

// The old form goes once the event that led here has been handled: it may be the very form
// whose button asked for the switch.
void CMainFrame::RetireForm(QWidget* old, int32_t formId) {
    if (old == nullptr) {
        return;
    }
    // The cleanup is chosen by the id the form had, and the cast guards against a widget of
    // another type.
    if (formId == kLobbyForm) {
        if (auto* lobby = qobject_cast<CLobbyView*>(old)) {
            lobby->OnClosing();
        }
    } else if (auto* game = qobject_cast<CGameView*>(old)) {
        game->DestroyWindow();
    }
    old->deleteLater();
}

// When the lobby is loaded, the player is asked whether to keep the session before the game form
// opens; otherwise the game form opens at once.
void CMainFrame::StartGame() {
    if (m_LobbyConnected) {
        if (m_pStartGameBox != nullptr) {
            return; // the question is already being asked
        }
        // The answer comes back later. The box belongs to the lobby form: if a packet
        // replaces the form meanwhile (an accepted offer), the question goes with it.
        m_pStartGameBox = ShowMessageBox(m_pForm != nullptr ? m_pForm.data() : this,
                                         QStringLiteral("Maintain connection to the games lobby?"),
                                         QStringLiteral("Connected to games lobby"),
                                         QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                                         [this](QMessageBox::StandardButton answer) {
                                             // The answer arrives asynchronously, so the form and
                                             // the frame are checked again. A game already shown,
                                             // or a destroyed frame, makes the answer void.
                                             if (m_CurrentForm != kLobbyForm || m_Destroyed) {
                                                 return;
                                             }
                                             // "No" ends the session with the same call a
                                             // Disconnect uses. "Yes" keeps it running alongside
                                             // the game.
                                             if (answer == QMessageBox::No && m_SessionActive) {
                                                 m_GmsSvrCnt.ShutDownGmsSvrCnt(true);
                                             }
                                             EnterGameForm();
                                         });
        return;
    }
    EnterGameForm();
}

// The status bar stays hidden while a game form is shown; OnLobby and LeaveGame show it again.
void CMainFrame::EnterGameForm() {
    SetStatusText(QStringLiteral("Initializing Game"));
    m_pStatusBar->hide();
    SwitchView(kGameForm);
    UpdateTitle();
}

// An online game starts with leaving barred; AllowLeaving lifts that.
void CMainFrame::SetOnlineGameFlags() {
    m_Practice = false;
    m_LeaveAllowed = false;
    m_Online = true;
}

// Like EnterGameForm, but with the online flags set first and without asking about keeping the
// lobby session.
void CMainFrame::EnterOnlineGame() {
    SetOnlineGameFlags();
    SetStatusText(QStringLiteral("Initializing Game"));
    m_pStatusBar->hide();
    SwitchView(kGameForm);
    UpdateTitle();
}

// A game can only start from the lobby; while another form is shown the call returns false and
// nothing changes.
bool CMainFrame::StartOnlineGame() {
    if (m_CurrentForm != kLobbyForm) {
        return false;
    }
    EnterOnlineGame();
    return true;
}

bool CMainFrame::StartOnlineGameFromSession() {
    return StartOnlineGame();
}

// ---- commands ----

void CMainFrame::OnPlayCpu() {
    // Menu states are refreshed only at set moments, so an action can still look enabled when it
    // should not be; each handler checks again.
    if (!CommandEnabled(ID_PLAY_CPU)) {
        return;
    }
    m_Practice = false;
    m_LeaveAllowed = true;
    m_Online = false;
    StartGame();
}

void CMainFrame::OnPractice() {
    if (!CommandEnabled(ID_PRACTICE)) {
        return;
    }
    // Only m_Practice changes. The leftover m_Online and m_LeaveAllowed do not matter, because
    // TitleText, CommandEnabled and IsOnlineGame test m_Practice first.
    m_Practice = true;
    StartGame();
}

void CMainFrame::OnLobby() {
    if (!CommandEnabled(ID_LOBBY)) {
        return;
    }
    m_pStatusBar->show();
    SwitchView(kLobbyForm);
    UpdateTitle();
}

void CMainFrame::OnDisconnect() {
    if (!CommandEnabled(ID_DISCONNECT)) {
        return;
    }
    if (m_SessionActive) {
        m_GmsSvrCnt.ShutDownGmsSvrCnt(true);
    }
}

void CMainFrame::OnAbout() {
    // An About box that is already open is raised instead of opening a second one. The connect and
    // preferences dialogs work the same way.
    if (m_pAboutBox != nullptr) {
        m_pAboutBox->raise();
        return;
    }
    auto* about = new CAboutDlg(OpenSettings()->ReadWeb(), this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    m_pAboutBox = about;
    about->open();
}

void CMainFrame::OnConnect() {
    // Presses are ignored in this order: while the session is pausing, then within kConnectGateMs
    // of the last press that got past the pause check. The timestamp is taken before the session
    // check, so even a press that does nothing restarts the gate.
    if (m_GmsSvrCnt.IsPausing()) {
        return; // the session that just ended still has its pause
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_LastConnectGate && now - *m_LastConnectGate < std::chrono::milliseconds(kConnectGateMs)) {
        return;
    }
    m_LastConnectGate = now;
    if (m_SessionActive) {
        return;
    }
    if (m_pConnectBox != nullptr) {
        m_pConnectBox->raise();
        return;
    }
    const ConnectSettings stored = OpenSettings()->ReadConnect();
    auto* dialog = new CConnectDlg(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->m_RemPswd = stored.remPswd != 0;
    dialog->m_UserName = stored.userName;
    dialog->m_Password = stored.password;
    // An address option, when set, is offered instead of the stored address.
    dialog->m_ServerAddress =
        m_ServerAddressOption.isEmpty() ? stored.ipAdres : m_ServerAddressOption;
    connect(dialog, &QDialog::accepted, this, [this, dialog] { OnConnectAccepted(*dialog); });
    m_pConnectBox = dialog;
    dialog->open();
}

void CMainFrame::OnConnectAccepted(const CConnectDlg& dialog) {
    // The dialog was modeless, so a session may have started, or the frame been torn down, while
    // it was open.
    if (m_SessionActive || m_Destroyed) {
        return;
    }
    const QString caption = QStringLiteral("Connect/Register Failed");
    // Both fields are checked before anything is saved, so rejected input is never written to the
    // settings.
    if (!IsAnsi(dialog.m_UserName)) {
        ShowMessageBox(
            this,
            QStringLiteral(
                "Illegal characters used in Username. Please use the ANSI character set."),
            caption, QMessageBox::Critical);
        return;
    }
    if (!IsAnsi(dialog.m_Password)) {
        ShowMessageBox(
            this,
            QStringLiteral(
                "Illegal characters used in Password. Please use the ANSI character set."),
            caption, QMessageBox::Critical);
        return;
    }
    const std::unique_ptr<CQuellinSettings> store = OpenSettings();
    CQuellinSettings& settings = *store;
    // The stored record is read first so that any fields this dialog does not edit keep their
    // values.
    ConnectSettings stored = settings.ReadConnect();
    stored.remPswd = dialog.m_RemPswd ? 1 : 0;
    stored.userName = dialog.m_UserName;
    // Unticking "remember password" erases a stored password rather than leaving it behind.
    stored.password = dialog.m_RemPswd ? dialog.m_Password : QString();
    stored.ipAdres = dialog.m_ServerAddress;
    m_ServerAddressOption.clear(); // from now on the address the user confirmed is remembered
    settings.WriteConnect(stored);
    settings.Sync();

    // MODE_CONNECT means an existing player logging in; any other mode registers a new player.
    ConnectSession(dialog.m_UserName, dialog.m_Password, dialog.m_ServerAddress,
                   dialog.m_Mode == CConnectDlg::MODE_CONNECT);
}

bool CMainFrame::ConnectSession(const QString& userName, const QString& password,
                                const QString& serverAddress, bool existingPlayer) {
    m_GmsSvrCnt.SetLogsOn(true, false);
    // If the connect call fails, a message is shown and no flags change.
    if (!m_GmsSvrCnt.Connect(this, userName, password, serverAddress, existingPlayer)) {
        OnConnectFailed();
        return false;
    }
    // The session is active but the lobby is not loaded yet, so the title shows "Connecting".
    // OnLobbyFilled sets m_LobbyConnected.
    m_LobbyConnected = false;
    m_SessionActive = true;
    UpdateTitle();
    SetStatusText(QStringLiteral("Connecting to games server..."));
    return true;
}

void CMainFrame::OnConnectFailed() {
    ShowMessageBox(this,
                   QStringLiteral("Connection to server failed. Possible Causes: Server is "
                                  "offline. Server IP address incorrect."),
                   QStringLiteral("Connect/Register Failed"), QMessageBox::Critical);
}

void CMainFrame::OnUndoShot() {
    if (CGameView* game = GameForm()) {
        game->UndoShot();
    }
}

void CMainFrame::OnRecordReplays(bool on) {
    // The in-memory flag and the stored value change together, so the next start shows the same
    // state.
    m_RecordReplays = on;
    const std::unique_ptr<CQuellinSettings> settings = OpenSettings();
    settings->WriteInt(QStringLiteral("Prefs"), QStringLiteral("Replays"), on ? 1 : 0);
    settings->Sync();
}

void CMainFrame::OnAllowWatchers(bool on) {
    m_AllowWatchers = on;
    const std::unique_ptr<CQuellinSettings> settings = OpenSettings();
    settings->WriteInt(QStringLiteral("Prefs"), QStringLiteral("Watchers"), on ? 1 : 0);
    settings->Sync();
    // Sent now when the server has listed watching; otherwise kept for the next session.
    m_GmsSvrCnt.SetAllowWatchers(on);
}

void CMainFrame::GameRecorded(const Replay& replay) {
    // When recording is off the replay is dropped. A failed save is reported only in the status
    // bar's first pane.
    if (!m_RecordReplays) {
        return;
    }
    QString error;
    if (!CReplayLauncher::SaveGame(replay, error)) {
        SetStatusText(QStringLiteral("Replay not saved: ") + error);
    }
}

void CMainFrame::OnWatchReplay() {
    if (!CommandEnabled(ID_WATCH_REPLAY)) {
        return;
    }
    m_pReplays->OpenDialog();
}

void CMainFrame::OnPreferences() {
    if (!CommandEnabled(ID_PREFERENCES)) {
        return;
    }
    if (m_pPrefsBox != nullptr) {
        m_pPrefsBox->raise();
        return;
    }
    const PrefsSettings stored = OpenSettings()->ReadPrefs();
    auto* dialog = new CSettingsDlg(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->m_Skill = stored.skill;
    dialog->m_BreakOff = stored.breakOff;
    dialog->m_ChatOnly = stored.chatOnly;
    dialog->m_Activate = stored.activate;
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        m_Skill = dialog->m_Skill;
        m_BreakOffBy = dialog->m_BreakOff;
        m_ChatOnly = dialog->m_ChatOnly;
        m_Activate = dialog->m_Activate;
        const std::unique_ptr<CQuellinSettings> store = OpenSettings();
        store->WritePrefs(PrefsSettings{m_Skill, m_BreakOffBy, m_ChatOnly, m_Activate});
        store->Sync();
    });
    m_pPrefsBox = dialog;
    dialog->open();
}

// Once ok is false, the && stops any further LoadSound calls and leaves the remaining ids
// unassigned. The chime is optional: it is tried only after the five required sounds succeed, and
// if it fails m_SndChime keeps its earlier value. OnLobbyFilled plays the chime only when that
// value is not negative.
bool CMainFrame::InitSound() {
    m_pSoundMgr = std::make_unique<CSoundManager>();
    bool ok = m_pSoundMgr->Initialise() && m_pSoundMgr->CreateDevice();
    // Loading order gives the identifiers: pocket, cue strike, cushion, click A, click B.
    const struct {
        int32_t resource;
        int32_t* id;
    } sounds[] = {{IDR_WAVE_POCKET, &m_SndPocket},
                  {IDR_WAVE_CUE, &m_SndCueStrike},
                  {IDR_WAVE_CUSHION, &m_SndCushion},
                  {IDR_WAVE_CLICK_A, &m_SndClickA},
                  {IDR_WAVE_CLICK_B, &m_SndClickB}};
    for (const auto& sound : sounds) {
        uint32_t id = 0;
        ok = ok && m_pSoundMgr->LoadSound(sound.resource, id);
        if (ok) {
            *sound.id = static_cast<int32_t>(id);
        }
    }
    if (!ok) {
        ShowMessageBox(this, QStringLiteral("Sound initialization failed"),
                       QStringLiteral("DirectSound Error"), QMessageBox::Critical);
        return false;
    }
    uint32_t chime = 0;
    if (m_pSoundMgr->LoadSound(IDR_WAVE_CHIME, chime)) {
        m_SndChime = static_cast<int32_t>(chime);
    }
    return true;
}

// ---- timer and session reactions ----

void CMainFrame::timerEvent(QTimerEvent* event) {
    // Only the heartbeat timer is handled here; every other timer goes to the base class.
    if (event->timerId() == m_HeartBeatTimer.timerId()) {
        m_GmsSvrCnt.SendHeartBeat();
        return;
    }
    QMainWindow::timerEvent(event);
}

void CMainFrame::StartHeartBeatTimer() {
    // Starting a QBasicTimer that is already running restarts it, so a repeated call does not add
    // a second heartbeat.
    m_HeartBeatTimer.start(CGmsSvrCnt::kHeartBeatPeriodMs, this);
}

void CMainFrame::StopHeartBeatTimer() {
    m_HeartBeatTimer.stop();
}

ILobbyEvents* CMainFrame::ShownLobby() {
    return LobbyForm();
}

// The adapter is handed out only while the game form is current, so session events never reach a
// game that has been replaced.
IOnlineGameEvents* CMainFrame::ShownGame() {
    return GameForm() != nullptr ? m_pGameEvents.get() : nullptr;
}

QString CMainFrame::OpponentNameText() const {
    return QString::fromLatin1(m_OpponentName);
}

void CMainFrame::SetOpponentName(const QString& name) {
    // The name is converted to Latin-1 and cut to 14 bytes, so a 20-character name keeps its first
    // 14. Zeroing the buffer first leaves NUL after the name; OpponentName and OpponentNameText
    // rely on that to find where it ends.
    const QByteArray bytes = name.toLatin1().left(14);
    std::memset(m_OpponentName, 0, sizeof m_OpponentName);
    std::memcpy(m_OpponentName, bytes.constData(), static_cast<size_t>(bytes.size()));
}

void CMainFrame::OnSessionEnded() {
    // All three flags are cleared together, so the next session starts from "Disconnected".
    m_SessionActive = false;
    m_LobbyConnected = false;
    m_ReconnectShown = false;
    // An online game can go no further without the connection: it stops where it stands.
    if (CGameView* game = GameForm()) {
        game->OnConnectionGone();
    }
    if (m_pWatch && !m_pWatch->IsEnded()) {
        m_pWatch->End(QStringLiteral("Connection Lost"));
    }
    if (CLobbyView* lobby = LobbyForm()) {
        // The title is refreshed only on the lobby, because game titles do not depend on the
        // session flags. Command states are refreshed in every case.
        UpdateTitle();
        lobby->OnConnectionLost();
    }
    UpdateCommandStates();
}

void CMainFrame::OnLoadingStarted(int32_t totalPlayers) {
    // The counter restarts for each load, and the panes switch to the loading widths while the
    // progress bar is created.
    m_PlyrsRcvd = 0;
    SetLobbyPanes(kLoadingPane0Width, kLoadingPane1Width);
    SetStatusText(QStringLiteral("Recieving data - 0% complete"));
    m_pProgressBar->Create(m_pStatusBar, totalPlayers);
}

bool CMainFrame::OnPlayerLoaded(int32_t totalPlayers) {
    // totalPlayers is the divisor, so it must be above zero. The percentage uses integer division:
    // 3 of 8 players gives 37%. The result is true only on the last expected player.
    ++m_PlyrsRcvd;
    SetStatusText(
        QStringLiteral("Recieving data - %1% complete").arg(m_PlyrsRcvd * 100 / totalPlayers));
    m_pProgressBar->StepIt();
    return m_PlyrsRcvd == totalPlayers;
}

void CMainFrame::OnLobbyFilled() {
    // Loading is finished. A reconnect that was waiting in the lobby ends here; OnLoggedInAgain
    // leaves the lobby case to this point.
    m_LobbyConnected = true;
    m_pProgressBar->Destroy();
    UpdateTitle();
    if (m_GmsSvrCnt.IsReconnecting()) {
        FinishReconnect();
    }
    if (m_pSoundMgr && m_SndChime >= 0) {
        m_pSoundMgr->Play(static_cast<uint32_t>(m_SndChime));
    }
}

void CMainFrame::ShowTcpErrorDialog(const QString& text) {
    // One report box at a time: a further report joins the one open.
    if (m_pErrorBox != nullptr) {
        m_pErrorBox->AppendText(text);
        return;
    }
    auto* dialog = new CErrorDlg(text, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_pErrorBox = dialog;
    dialog->open();
}

void CMainFrame::ShowSessionMessage(const QString& text, const QString& caption,
                                    std::function<void()> closed) {
    // The callback is skipped if the frame was torn down before the box was closed.
    ShowMessageBox(this, text, caption, QMessageBox::Critical, QMessageBox::Ok,
                   [this, closed = std::move(closed)](QMessageBox::StandardButton) {
                       if (!m_Destroyed) {
                           closed();
                       }
                   });
}

QString CMainFrame::WebSiteUrl() const {
    // Both web addresses are read fresh from the settings on each call.
    return OpenSettings()->ReadWeb().site;
}

QString CMainFrame::NoticeboardUrl() const {
    return OpenSettings()->NoticeboardUrl();
}

// ---- IGameHost ----

std::string CMainFrame::UserName() const {
    return m_GmsSvrCnt.UserName();
}

std::string CMainFrame::OpponentName() const {
    // The string is built from the character buffer up to its first NUL.
    return m_OpponentName;
}

GameSoundIds CMainFrame::SoundIds() const {
    // The order follows GameSoundIds' fields, not the loading order in InitSound.
    return GameSoundIds{m_SndPocket, m_SndCushion, m_SndCueStrike, m_SndClickA, m_SndClickB};
}

bool CMainFrame::SetSoundVolume(int32_t id, int32_t volume) {
    // With no manager or a negative id, which means that sound never loaded, the call returns
    // false without touching the manager. PlaySound below works the same way.
    return m_pSoundMgr && id >= 0 && m_pSoundMgr->SetVolume(static_cast<uint32_t>(id), volume);
}

bool CMainFrame::PlaySound(int32_t id) {
    return m_pSoundMgr && id >= 0 && m_pSoundMgr->Play(static_cast<uint32_t>(id));
}

bool CMainFrame::SendMoveData(int32_t aimX, int32_t aimY, int32_t power, int32_t side,
                              int32_t top) {
    return m_GmsSvrCnt.SendMoveData(aimX, aimY, power, side, top);
}

bool CMainFrame::SendCueBallPos(int32_t x, int32_t y) {
    return m_GmsSvrCnt.SendCueBallPos(x, y);
}

bool CMainFrame::SendArrowPosition(int32_t x, int32_t y) {
    return m_GmsSvrCnt.SendArrowPosition(x, y);
}

bool CMainFrame::SendPlyrTimeOut() {
    return m_GmsSvrCnt.SendPlyrTimeOut();
}

bool CMainFrame::SendChatTextP2P(const std::string& line) {
    return m_GmsSvrCnt.SendChatTextP2P(QByteArray::fromStdString(line));
}

bool CMainFrame::SendEndGame(char code) {
    return m_GmsSvrCnt.SendEndGame(code);
}

bool CMainFrame::SendInGame(int32_t value) {
    // The value is narrowed to 8 bits, so 258 would go out as 2.
    return m_GmsSvrCnt.SendInGame(static_cast<uint8_t>(value));
}

// Lifts the bar on the Lobby command during an online game and refreshes the menus at once.
void CMainFrame::AllowLeaving() {
    m_LeaveAllowed = true;
    UpdateCommandStates();
}

void CMainFrame::ActivateFrame() {
    CQuellinApp::ActivateWindow(this);
}

void CMainFrame::LeaveGame() {
    // Leaving while the connection is tried again gives up waiting for it: the session
    // ends as the player's own disconnect would.
    if (m_GmsSvrCnt.IsReconnecting()) {
        m_GmsSvrCnt.ShutDownGmsSvrCnt(true);
    }
    // Called from the game form's own button: the switch waits for the handler to return.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The queued call runs after other events, so the form is checked again before
            // switching.
            if (m_CurrentForm == kGameForm) {
                m_pStatusBar->show();
                SwitchView(kLobbyForm);
                UpdateTitle();
            }
        },
        Qt::QueuedConnection);
}

// ---- rejoin and watching ----

void CMainFrame::OnFeaturesEnabled(uint8_t features) {
    (void)features;
    if (CLobbyView* lobby = LobbyForm()) {
        lobby->OnFeaturesEnabled();
    }
}

void CMainFrame::OnGameTransferred(const GameTransfer& game) {
    // The watcher role opens the watch window; any other role rejoins the held game as a player.
    if (game.start.role == Ext::RoleWatcher) {
        OpenWatchWindow(game);
    } else {
        RejoinGame(game);
    }
}

// The player logged in again while the server held his game: the game form opens on the
// table the server's inputs lead to, and the game goes on.
void CMainFrame::RejoinGame(const GameTransfer& game) {
    // A game form counts as waiting only while the session is reconnecting. Otherwise the held
    // game can only be taken up from the lobby.
    CGameView* waiting = m_GmsSvrCnt.IsReconnecting() ? GameForm() : nullptr;
    if ((m_CurrentForm != kLobbyForm && waiting == nullptr) || m_Destroyed) {
        qWarning("Main frame: a held game arrived while no lobby is shown; it is not rejoined");
        return;
    }
    // The server sends the game as soon as it has the log-in: the lobby finishes loading with
    // the players it has, so that it is whole when the game returns to it.
    if (!m_LobbyConnected) {
        m_GmsSvrCnt.OnLoadingQuiet();
    }
    // Role '0' makes this player the breaker, so the opponent's name is the other side's: names[1]
    // for the breaker, names[0] otherwise.
    const bool breaker = game.start.role == '0';
    SetOpponentName(QString::fromLatin1(game.start.names[breaker ? 1 : 0]));
    if (waiting != nullptr) {
        // The game on screen waited for its connection: a new form takes the server's game.
        waiting->ReleaseForRejoin();
        SetOnlineGameFlags();
        // SwitchView would do nothing here, because the game form is already current; InstallForm
        // builds the replacement directly.
        InstallForm(kGameForm);
    } else {
        EnterOnlineGame();
    }
    // The new form rebuilds the table from the server's inputs in their order, with the start time
    // and the hash from the game's end part.
    if (CGameView* form = GameForm()) {
        form->RejoinOnlineGame(breaker, game.start.startTime, ToPackets(game.inputs),
                               game.end.hash);
    }
    if (m_GmsSvrCnt.IsReconnecting()) {
        FinishReconnect();
    }
}

// ---- reconnection ----

void CMainFrame::OnReconnecting(int secondsLeft) {
    // The one-time changes run on the first notice of a reconnect. Every notice, the first
    // included, updates the countdown on a game form.
    if (!m_ReconnectShown) {
        m_ReconnectShown = true;
        m_LobbyConnected = false;
        m_pProgressBar->Destroy();
        if (m_pWatch && !m_pWatch->IsEnded()) {
            m_pWatch->End(QStringLiteral("Connection Lost"));
        }
        if (CLobbyView* lobby = LobbyForm()) {
            lobby->OnReconnecting();
        }
        UpdateTitle();
        UpdateCommandStates();
    }
    if (CGameView* game = GameForm()) {
        game->ShowReconnecting(secondsLeft);
    }
}

// In the lobby the wait ends once the lobby has loaded; a game in play waits for the server
// to give it back.
void CMainFrame::OnLoggedInAgain() {
    CGameView* game = GameForm();
    // A game form that is not waiting for a rejoin finishes the reconnect at once. A waiting game
    // form is finished by RejoinGame or ShowNotice, and the lobby by OnLobbyFilled.
    if (game != nullptr && !game->AwaitsRejoin()) {
        FinishReconnect();
    }
}

void CMainFrame::OnReconnectExpired() {
    // Clearing the flag lets a later reconnect show its notices again.
    m_ReconnectShown = false;
    if (CGameView* game = GameForm()) {
        game->OnConnectionGone();
    }
}

void CMainFrame::FinishReconnect() {
    // The session is told first, so IsReconnecting is false for the title and the command states
    // computed below.
    m_GmsSvrCnt.EndReconnecting();
    m_ReconnectShown = false;
    if (CLobbyView* lobby = LobbyForm()) {
        lobby->ShowChatLine(QStringLiteral("\nReconnected"), QColor(0, 255, 0));
    } else if (CGameView* game = GameForm()) {
        if (game->IsReconnecting()) {
            game->ShowReconnected();
        } else {
            game->AppendOpponentChat(QStringLiteral("\nReconnected"));
        }
    }
    UpdateTitle();
    UpdateCommandStates();
}

void CMainFrame::ShowNotice(const QString& text) {
    // In the lobby the notice is a green chat line; with neither form shown it is dropped.
    if (CLobbyView* lobby = LobbyForm()) {
        lobby->ShowChatLine(QStringLiteral("\n") + text, QColor(0, 255, 0));
        return;
    }
    CGameView* game = GameForm();
    if (game == nullptr) {
        return;
    }
    // The game ended while the player was away: the notice says how.
    game->AppendOpponentChat(QStringLiteral("\n") + text);
    // OnLoggedInAgain leaves a waiting game form waiting, so a notice while the form still waits
    // for a rejoin is what stops it and ends the reconnect.
    if (m_GmsSvrCnt.IsReconnecting() && game->AwaitsRejoin()) {
        game->OnConnectionGone();
        FinishReconnect();
    }
}

void CMainFrame::WatchPlayer(uint16_t index) {
    // Nothing happens unless the session reports that watching is possible. The watch window opens
    // only when the server's game arrives in OnGameTransferred.
    if (!m_GmsSvrCnt.CanWatch()) {
        return;
    }
    // One game at a time: the one watched now is left first.
    if (m_pWatch) {
        CloseWatchWindow();
    }
    // CloseWatchWindow above sends the stop for the old game before the new request goes out.
    m_GmsSvrCnt.SendWatch(index);
}

void CMainFrame::OpenWatchWindow(const GameTransfer& game) {
    if (m_pWatch) {
        // The server replaced the game watched: the old window goes without a word.
        CWatchView* old = m_pWatch;
        m_pWatch.clear();
        old->hide();
        old->deleteLater();
    }
    auto* view = new CWatchView(this);
    // The watch view is its own top-level window. Closing it does not delete it, because its
    // lifetime is handled through m_pWatch and deleteLater.
    view->setWindowFlag(Qt::Window);
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    m_pWatch = view;
    connect(view, &CWatchView::leaveRequested, this, [this, view] {
        // Comparing with the view captured here keeps a late signal from a replaced window from
        // closing the current one.
        if (m_pWatch == view) {
            CloseWatchWindow();
        }
    });
    WatchedPlayers players;
    // Names and ratings are copied for both sides, index 0 and index 1.
    for (int side = 0; side < 2; ++side) {
        players.names[side] = game.start.names[side];
        players.ratings[side] = game.start.ratings[side];
    }
    players.startTime = game.start.startTime;
    view->Start(players, ToPackets(game.inputs), game.end.hash);
    view->show();
}

void CMainFrame::OnWatchInput(const GameInput& input) {
    // Live inputs that arrive without a watch window are dropped.
    if (m_pWatch) {
        m_pWatch->Live(ToPacket(input));
    }
}

void CMainFrame::OnWatchEnded(char reason, const QString& text) {
    // CloseWatchWindow clears m_pWatch before sending its stop, so the server's answer to it lands
    // here and is ignored.
    if (reason == Ext::EndStopped && !m_pWatch) {
        return; // the answer to closing the window
    }
    // A refusal, or an end with no window to show it, becomes a yellow line in the lobby if the
    // lobby is shown. Otherwise the end is shown in the window, which stays open.
    if (reason == Ext::EndRefused || !m_pWatch) {
        if (CLobbyView* lobby = LobbyForm()) {
            lobby->ShowChatLine(QStringLiteral("\n") + text, QColor(255, 255, 0));
        }
        return;
    }
    m_pWatch->End(text);
}

void CMainFrame::CloseWatchWindow() {
    CWatchView* view = m_pWatch;
    if (view == nullptr) {
        return;
    }
    // The pointer is cleared first, so the server's reply to the stop finds no window. The stop is
    // sent only while the session is watching and the view has not already ended.
    m_pWatch.clear();
    if (m_GmsSvrCnt.IsWatching() && !view->IsEnded()) {
        m_GmsSvrCnt.SendStopWatching();
    }
    view->hide();
    view->deleteLater();
}

} // namespace quellin

#pragma once
// The client's main window: menu, accelerators and a two-pane status bar; shows the lobby
// form or the game form, one at a time, created afresh at each switch; owns the server
// session and the sound manager; keeps the title in step with the connection and the game.

#include "CWatchView.h"
#include "GmsSvrCnt.h"
#include "IGameHost.h"
#include "ILobbyHost.h"
#include "SessionHost.h"

#include <QBasicTimer>
#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QMessageBox;

namespace quellin {

class CAboutDlg;
class CConnectDlg;
class CErrorDlg;
class CGameView;
class CLobbyView;
class CSettingsDlg;
class CProgressBar;
class CQuellinSettings;
class CStatusBar;
class CSoundManager;
class GameEventsAdapter;
class CReplayLauncher;

class CMainFrame : public QMainWindow, public IGameHost, public ISessionHost, public ILobbyHost {
    Q_OBJECT

public:
    static constexpr int32_t kLobbyForm = 101;
    static constexpr int32_t kGameForm = 102;
    static constexpr int kHeartBeatTimerId = 260;
    static constexpr int kConnectGateMs = 2000;
    static constexpr int kClientWidth = 1094;
    static constexpr int kClientHeight = 709;
    static constexpr int kLobbyPane0Width = 800;
    static constexpr int kLobbyPane1Width = 50;
    static constexpr int kLoadingPane0Width = 150;
    static constexpr int kLoadingPane1Width = 800;

    // Command ids of menu 128.
    enum Command : int {
        ID_PLAY_CPU = 32786,
        ID_LOBBY = 32778,
        ID_PRACTICE = 32775,
        ID_CONNECT = 32776,
        ID_DISCONNECT = 32777,
        ID_APP_EXIT = 57665,
        ID_PREFERENCES = 32789,
        ID_RULES = 32785,
        ID_APP_ABOUT = 57664,
        ID_WATCH_REPLAY = 32790,
        ID_UNDO_SHOT = 32791,
        ID_RECORD_REPLAYS = 32792,
        ID_ALLOW_WATCHERS = 32793,
    };

    // settingsFile: the settings file to use instead of the user's own (tests run several
    // frames, each with its own).
    explicit CMainFrame(QWidget* parent = nullptr, const QString& settingsFile = {});
    ~CMainFrame() override;
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Operations used by the forms.
    void SwitchView(int32_t form);
    void UpdateTitle();
    void StartGame() override;
    void OnConnect() override;
    void WatchPlayer(uint16_t index) override;
    void OnPreferences();
    // The connect command after its dialog: opens the session and shows "Connecting".
    bool ConnectSession(const QString& userName, const QString& password,
                        const QString& serverAddress, bool existingPlayer);
    bool InitSound();
    // The address given with --server: the connect dialog shows it in place of the one
    // remembered from last time, until the user confirms the dialog once.
    void SetServerAddressOption(const QString& address) { m_ServerAddressOption = address; }
    void OnPlayCpu();
    void OnPractice();
    void OnLobby();
    void OnDisconnect();
    void OnAbout();
    // "Watch Replay...": the file dialog on the replays folder, then the replay window.
    void OnWatchReplay();
    // Practice's "Undo Shot" (Ctrl+Z).
    void OnUndoShot();
    // Options: "Record Replays", kept in the "Prefs" section as "Replays".
    void OnRecordReplays(bool on);
    bool IsRecordingReplays() const { return m_RecordReplays; }
    // Options: "Allow others to watch my games", kept in the "Prefs" section as "Watchers";
    // the server hears of it once it has listed watching, and at every change.
    void OnAllowWatchers(bool on);
    bool AllowsWatchers() const { return m_AllowWatchers; }
    // The window of the game being watched, if one is open.
    CWatchView* WatchWindow() const { return m_pWatch; }
    CReplayLauncher* ReplayLauncher() const { return m_pReplays; }
    void SetPractice(bool on) override { m_Practice = on; }
    void SetLeaveAllowed(bool on) override { m_LeaveAllowed = on; }
    void SetOnline(bool on) override { m_Online = on; }
    // The lobby's Accept: the online game starts on this side at once.
    bool StartOnlineGame() override;
    void SetStatusText(const QString& text) override;
    QString StatusText(int pane) const;
    QString WebSiteUrl() const override;
    QString NoticeboardUrl() const override;
    bool CommandEnabled(int id) const;
    static QString CommandPrompt(int id);

    // State read by the forms and the tests.
    CGmsSvrCnt& Session() override { return m_GmsSvrCnt; }
    bool IsSessionActive() const override { return m_SessionActive; }
    bool IsPracticeMode() const { return m_Practice; }
    bool IsLeaveAllowed() const { return m_LeaveAllowed; }
    bool IsOnlineMode() const { return m_Online; }
    int32_t CurrentForm() const { return m_CurrentForm; }
    int32_t ChatOnly() const override { return m_ChatOnly; }
    int32_t PlayersReceived() const { return m_PlyrsRcvd; }
    CLobbyView* LobbyForm() const;
    CGameView* GameForm() const;
    QAction* CommandAction(int id) const;
    CStatusBar* StatusBar() const { return m_pStatusBar; }
    CProgressBar* ProgressBar() const { return m_pProgressBar.get(); }
    CSoundManager* SoundManager() const { return m_pSoundMgr.get(); }
    bool IsHeartBeatTimerActive() const { return m_HeartBeatTimer.isActive(); }
    int HeartBeatTimerId() const { return m_HeartBeatTimer.timerId(); }
    // Re-evaluates the enabling rules of every menu command.
    void UpdateCommandStates();

    // IGameHost
    bool IsPractice() const override { return m_Practice; }
    bool IsOnline() const override { return m_Online; }
    std::string UserName() const override;
    std::string OpponentName() const override;
    int32_t SkillPref() const override { return m_Skill; }
    int32_t BreakOffByPref() const override { return m_BreakOffBy; }
    int32_t ActivatePref() const override { return m_Activate; }
    GameSoundIds SoundIds() const override;
    bool SetSoundVolume(int32_t id, int32_t volume) override;
    bool PlaySound(int32_t id) override;
    bool IsLobbyConnected() const override { return m_LobbyConnected; }
    bool SendMoveData(int32_t aimX, int32_t aimY, int32_t power, int32_t side,
                      int32_t top) override;
    bool SendCueBallPos(int32_t x, int32_t y) override;
    bool SendArrowPosition(int32_t x, int32_t y) override;
    bool SendPlyrTimeOut() override;
    bool SendChatTextP2P(const std::string& line) override;
    bool SendEndGame(char code) override;
    bool SendInGame(int32_t value) override;
    void AllowLeaving() override;
    void ActivateFrame() override;
    void LeaveGame() override;
    void GameRecorded(const Replay& replay) override;

    // ISessionHost
    ILobbyEvents* ShownLobby() override;
    IOnlineGameEvents* ShownGame() override;
    QString OpponentNameText() const override;
    void SetOpponentName(const QString& name) override;
    bool StartOnlineGameFromSession() override;
    void OnSessionEnded() override;
    void OnLoadingStarted(int32_t totalPlayers) override;
    bool OnPlayerLoaded(int32_t totalPlayers) override;
    void OnLobbyFilled() override;
    void StartHeartBeatTimer() override;
    void StopHeartBeatTimer() override;
    void ShowTcpErrorDialog(const QString& text) override;
    void ShowSessionMessage(const QString& text, const QString& caption,
                            std::function<void()> closed) override;
    void OnConnectFailed() override;
    void OnFeaturesEnabled(uint8_t features) override;
    void OnGameTransferred(const GameTransfer& game) override;
    void OnWatchInput(const GameInput& input) override;
    void OnWatchEnded(char reason, const QString& text) override;
    void OnReconnecting(int secondsLeft) override;
    void OnLoggedInAgain() override;
    void OnReconnectExpired() override;
    // A notice for the lobby's chat area (X N); during a reconnection on the game form it
    // says how the game ended while the player was away.
    void ShowNotice(const QString& text) override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool CreateStatusBar();
    void CreateMenus();
    QAction* AddCommand(QMenu* menu, int id, const QString& text, const QKeySequence& key);
    void SetLobbyPanes(int pane0Width, int pane1Width);
    // Puts a new form of the kind on screen in place of the one shown.
    void InstallForm(int32_t form);
    void SetOnlineGameFlags();
    // The player has his lobby or his game back: the reconnection ends.
    void FinishReconnect();
    void EnterOnlineGame();
    void EnterGameForm();
    void OnConnectAccepted(const CConnectDlg& dialog);
    void RetireForm(QWidget* old, int32_t formId);
    void OnDestroy();
    void RejoinGame(const GameTransfer& game);
    void OpenWatchWindow(const GameTransfer& game);
    // Closes the watch window; tells the server when the game was still being watched.
    void CloseWatchWindow();
    QString TitleText() const;
    std::unique_ptr<CQuellinSettings> OpenSettings() const;

    // Members in the order the frame keeps them.
    int32_t m_PlyrsRcvd = 0;
    std::unique_ptr<CProgressBar> m_pProgressBar;
    CGmsSvrCnt m_GmsSvrCnt;
    bool m_Practice = false;
    bool m_LeaveAllowed = false;
    bool m_Online = true;
    std::unique_ptr<CSoundManager> m_pSoundMgr;
    int32_t m_Skill = 2;
    int32_t m_BreakOffBy = 0;
    int32_t m_ChatOnly = 0;
    int32_t m_Activate = 1;
    bool m_SessionActive = false;
    bool m_LobbyConnected = false;
    int32_t m_CurrentForm = kLobbyForm;
    char m_OpponentName[16] = {};
    // A sound that did not load keeps kNoSound, so that it stays silent.
    int32_t m_SndPocket = kNoSound;
    int32_t m_SndCushion = kNoSound;
    int32_t m_SndCueStrike = kNoSound;
    int32_t m_SndClickA = kNoSound;
    int32_t m_SndClickB = kNoSound;
    int32_t m_SndChime = -1;
    CStatusBar* m_pStatusBar = nullptr;

    QPointer<QWidget> m_pForm;
    std::unique_ptr<GameEventsAdapter> m_pGameEvents;
    QBasicTimer m_HeartBeatTimer;
    std::optional<std::chrono::steady_clock::time_point> m_LastConnectGate;
    QString m_ServerAddressOption;
    bool m_Destroyed = false;
    QString m_SettingsFile;
    CReplayLauncher* m_pReplays = nullptr; // a child of the frame
    // The frame's boxes: each opens at most once at a time, and none blocks.
    QPointer<QMessageBox> m_pStartGameBox;
    QPointer<CAboutDlg> m_pAboutBox;
    QPointer<CConnectDlg> m_pConnectBox;
    QPointer<CSettingsDlg> m_pPrefsBox;
    QPointer<CErrorDlg> m_pErrorBox;
    bool m_RecordReplays = true;
    bool m_AllowWatchers = true;
    QPointer<CWatchView> m_pWatch;
    // The lost connection's reconnection has been shown (the lobby emptied, the game waits).
    bool m_ReconnectShown = false;
};

} // namespace quellin

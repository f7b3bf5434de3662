#pragma once
// The lobby form: noticeboard, lobby chat, players online, sent and received game offers and
// the received-offers filter. Created afresh each time the frame shows it.

#include "ILobbyHost.h"
#include "PlyrInfoDlg.h"
#include "SessionHost.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTextEdit;
class QToolButton;

namespace quellin {

class CColourEdit;
class CExplorer1;
class CGmrLstCtrl;
class COfrLstCtrl;

class CLobbyView : public QWidget, public ILobbyEvents {
    Q_OBJECT

public:
    // Control ids of template 101.
    enum ControlId : int {
        IDC_NOTICEBOARD = 1042,
        IDC_CHAT_DISPLAY = 1011,
        IDC_CHAT_INPUT = 1013,
        IDC_PLAYERS = 1002,
        IDC_SENT_OFFERS = 1005,
        IDC_RCVD_OFFERS = 1007,
        IDC_OFFER = 1003,
        IDC_REMOVE_SENT = 1006,
        IDC_ACCEPT = 1009,
        IDC_REMOVE_RCVD = 1010,
        IDC_PLAYER_INFO = 1041,
        IDC_CONNECT = 1037,
        IDC_PRACTICE = 1038,
        IDC_CPU = 1068,
        IDC_WEBSITE = 1069,
        IDC_FILTER_ON = 1050,
        IDC_REFUSE_ALL = 1052,
        IDC_MIN_EDIT = 1053,
        IDC_MIN_SPIN = 1054,
        IDC_MAX_EDIT = 1055,
        IDC_MAX_SPIN = 1056,
        IDC_FILTER_BOX = 1051,
        IDC_MIN_LABEL = 1057,
        IDC_MAX_LABEL = 1058,
        IDC_WATCH = 1070,
    };
    // Which offer list a selection came from.
    enum ListKind : int32_t { SENT_LIST = 0, RCVD_LIST = 1 };

    static constexpr int kWidthDlu = 727;
    static constexpr int kHeightDlu = 423;
    static constexpr int kChatInputMax = 110;
    static constexpr int kChatLineMax = 210;
    static constexpr int kChatDisplayKeep = 5000;
    static constexpr int kRatingLow = 1000;
    static constexpr int kRatingHigh = 3000;
    static constexpr int kRatingGap = 20;

    // Settings kept for the whole run of the program, not per form.
    struct FilterSettings {
        bool filterOn = false;
        bool refuseAll = false;
        int32_t minRating = 1000;
        int32_t maxRating = 3000;
    };
    static FilterSettings s_Filter;
    static int32_t s_FloodCount;
    // Milliseconds since the system started; tests replace it to step time exactly.
    static std::function<uint64_t()> s_TickCount;

    explicit CLobbyView(ILobbyHost& host, QWidget* parent = nullptr);
    ~CLobbyView() override;

    void OnInitialUpdate();
    // The form is going away: tell the server the player left the lobby.
    void OnClosing();

    // ILobbyEvents (the session calls these while this form is shown)
    void AddPlayer(GamerNode* node) override;
    void RemovePlayer(GamerNode* node) override;
    void OfferReceived(uint16_t index) override;
    void DropSentOffer(uint16_t index, bool refusedByFilter) override;
    void DropRcvdOffer(uint16_t index) override;
    void ShowPlayerInfo(int32_t won, int32_t lost) override;
    void ShowChatLine(const QString& text, const QColor& colour) override;
    void UpdatePlayerEntry(GamerNode* node) override;
    void AddLoadedPlayers(GamerNode* head) override;
    void OnLobbyLoaded() override;
    void OnConnectionLost() override;
    void OnReconnecting() override;
    void OnFeaturesEnabled() override;

    // Commands.
    void OnOffer();
    void OnRemoveSent();
    void OnAccept();
    void OnRemoveRcvd();
    void OnPlayerInfo();
    // Watch the selected player's game; a double-click on a row in a game does the same.
    void OnWatch();
    void OnPlayerDoubleClicked(GamerNode* node);
    void OnConnectButton();
    void OnPractice();
    void OnCpu();
    void OnWebSite();
    void OnChatEnter();
    void OnFilterOn();
    void OnRefuseAll();
    void OnMinEditLeft();
    void OnMaxEditLeft();
    void OnPlayerSelected(GamerNode* node);
    void OnOfferSelected(int32_t listKind);

    // Controls and state, for the frame and the tests.
    QWidget* Control(int id) const { return m_Controls.value(id); }
    CGmrLstCtrl* Players() const { return m_pPlayers; }
    COfrLstCtrl* SentOffers() const { return m_pSent; }
    COfrLstCtrl* RcvdOffers() const { return m_pRcvd; }
    QTextEdit* ChatDisplay() const { return m_pChat; }
    CColourEdit* ChatInput() const { return m_pChatInput; }
    int ConnectIconId() const { return m_ConnectIcon; }
    bool IsInfoPending() const { return m_InfoPending; }
    // The open Player Info box, if any (at most one is open).
    CPlyrInfoDlg* PlayerInfoBox() const { return m_pInfoDlg; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    template <typename T> T* Place(T* widget, int id, int x, int y, int w, int h);
    QPushButton* MakeButton(int id, const QString& caption, int x, int y, int w, int h);
    QToolButton* MakeIconButton(int id, int x, int y);
    void SetConnectIcon(int iconId);
    void EnableFilterControls();
    void EnableOfferButtons(bool offer, bool removeSent, bool accept, bool removeRcvd);
    void EnableControl(int id, bool enable);
    // Whether the game of this player can be watched from here.
    bool CanWatch(const GamerNode* node) const;
    void EnableWatch();
    void RefreshRatingEdits();
    void ApplyMinRating(int32_t value);
    void ApplyMaxRating(int32_t value);
    QString UserName() const;
    static QColor White() { return QColor(255, 255, 255); }

    ILobbyHost& m_Host;
    QHash<int, QWidget*> m_Controls;
    CExplorer1* m_pBrowser = nullptr;
    QTextEdit* m_pChat = nullptr;
    CColourEdit* m_pChatInput = nullptr;
    CGmrLstCtrl* m_pPlayers = nullptr;
    COfrLstCtrl* m_pSent = nullptr;
    COfrLstCtrl* m_pRcvd = nullptr;
    QLineEdit* m_pMinEdit = nullptr;
    QLineEdit* m_pMaxEdit = nullptr;
    QSpinBox* m_pMinSpin = nullptr;
    QSpinBox* m_pMaxSpin = nullptr;
    QRect m_IconGroupRect;

    QString m_ChatText;
    GamerNode* m_pSelectedPlayer = nullptr;
    uint64_t m_LastChatTime = 0;
    bool m_InfoPending = false;
    QString m_InfoName;
    QPointer<CPlyrInfoDlg> m_pInfoDlg;
    int32_t m_InfoRating = 0;
    int m_ConnectIcon = 173;
    bool m_Closed = false;
};

} // namespace quellin

// The player information box (template 176) filled from the reply to a request.

#include "PlyrInfoDlg.h"

#include <QLabel>
#include <QtTest>

using namespace quellin;

namespace {
// Looks a control up by its dialog id through GetDlgItem and narrows it to QLabel, so the test can
// compare the text the dialog put there.
QLabel* Label(const CPlyrInfoDlg& dialog, int id) {
    return qobject_cast<QLabel*>(dialog.GetDlgItem(id));
}
} // namespace

class PlyrInfoTest : public QObject {
    Q_OBJECT

private slots:
    void playerInfo_data();
    void playerInfo();
};

void PlyrInfoTest::playerInfo_data() {
    QTest::addColumn<int>("won");
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("rating");
    // Each row gives the won and lost counts plus a rating; in the "many games" row 40000 + 25535
    // makes 65535 played, the same figure as the rating.
    QTest::newRow("3 won, 5 lost") << 3 << 5 << 1234;
    QTest::newRow("new player") << 0 << 0 << 1000;
    QTest::newRow("many games") << 40000 << 25535 << 65535;
}

void PlyrInfoTest::playerInfo() {
    QFETCH(int, won);
    QFETCH(int, lost);
    QFETCH(int, rating);
    CPlyrInfoDlg dialog;
    QCOMPARE(dialog.windowTitle(), QString("Player Info"));
    dialog.m_Name = "kim";
    dialog.m_Rating = rating;
    dialog.m_Won = won;
    dialog.m_Lost = lost;
    // The fields must be set before OnInitDialog, which fills the labels and m_Played from them;
    // here 3 won and 5 lost give 8 played.
    dialog.OnInitDialog();
    dialog.show();
    QCOMPARE(dialog.m_Played, won + lost);
    QCOMPARE(Label(dialog, CPlyrInfoDlg::IDC_NAME)->text(), QString("kim"));
    QCOMPARE(Label(dialog, CPlyrInfoDlg::IDC_RATING)->text(), QString::number(rating));
    QCOMPARE(Label(dialog, CPlyrInfoDlg::IDC_WON)->text(), QString::number(won));
    QCOMPARE(Label(dialog, CPlyrInfoDlg::IDC_LOST)->text(), QString::number(lost));
    QCOMPARE(Label(dialog, CPlyrInfoDlg::IDC_PLAYED)->text(), QString::number(won + lost));
}

QTEST_MAIN(PlyrInfoTest)
#include "test_plyrinfo.moc"

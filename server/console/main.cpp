/*
 * Parses the command line, then prints help, hands over to the headless runner, or configures the
 * server, shows the console and runs the Qt event loop with an optional web site beside it.
 */
#include "Headless.h"
#include "VorlaneDlg.h"
#include "VorlaneOptions.h"
#include "WebSite.h"

#include <QApplication>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    VorlaneOptions opts;
    std::string error;
    // Bad arguments print the error and the usage to standard error and exit with 2; help exits
    // with 0 before any server is made.
    if (!ParseVorlaneArgs(argc, argv, &opts, &error)) {
        std::fprintf(stderr, "vorlane: %s\n\n%s", error.c_str(), VorlaneUsage());
        return 2;
    }
    if (opts.Help) {
        std::fputs(VorlaneUsage(), stdout);
        return 0;
    }
    if (opts.Headless)
        return RunHeadless(argc, argv, opts);

    QApplication app(argc, argv);
    CGmsSvr svr;
    svr.SetPort(opts.Port);
    if (!opts.DbDir.empty())
        svr.SetDbDir(opts.DbDir);
    svr.SetThrottleSettings(opts.Throttle);
    svr.SetGamesKept(opts.GamesKept);
    svr.SetExtensionSettings(opts.Extensions);
    CVorlaneDlg console(svr);
    console.show();
    // The site shows the standings and games once START GS has loaded them.
    std::string siteError;
    // A failure to start the site is reported but does not stop the console. site is declared
    // after console and svr, so it is destroyed before them when main returns.
    std::unique_ptr<web::CWebServer> site = StartWebSite(svr, opts, &siteError);
    if (!siteError.empty())
        std::fprintf(stderr, "vorlane: %s\n", siteError.c_str());
    return app.exec();
}

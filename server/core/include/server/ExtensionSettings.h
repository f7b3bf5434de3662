// The limits of the protocol extensions (rejoin, watching); a server option each.
#pragma once

struct ExtensionSettings {
    int rejoinGraceSeconds = 60;
    int maxWatchersPerGame = 50;
    int maxWatchers = 600;
};

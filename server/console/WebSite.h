// Starts the web site the options ask for, beside the games server.
#pragma once

#include "VorlaneOptions.h"
#include "web/WebServer.h"

#include <memory>
#include <string>

// Null with no error when the options ask for no site; null with error set when it cannot
// listen.
std::unique_ptr<web::CWebServer> StartWebSite(const CGmsSvr& svr, const VorlaneOptions& opts,
                                              std::string* error);

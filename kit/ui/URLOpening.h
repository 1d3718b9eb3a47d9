#pragma once
#include <string>

namespace kit {

// Whether the system has an app for the address, as the application's canOpenURL answers: the
// text must make a URL (kit::URL) whose scheme is one the simulated phone handles (http, https,
// mailto, tel, sms, itms-apps and the settings link). kit::openURL (SystemSettings.h) opens it.
bool canOpenURL(const std::string& url);

}  // namespace kit

/*
 * Composes a mail message and writes it as a file into an Outbox folder under the app's home. When
 * interactive and a desktop mail command exists, it also hands the message to that command.
 * Outside interactive mode, viewDidAppear settles the result at once from the simulated device's
 * mailAnswer setting. Every outcome goes through finish, which reports to the delegate once; after
 * that, send and viewDidAppear do nothing.
 */
#include "kit/ui/MailComposeViewController.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "kit/foundation/Console.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/Screen.h"
#include "kit/ui/SystemServices.h"
#include "kit/ui/TextView.h"

namespace kit {

namespace {

bool isASCII(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// A header value without line breaks (a recipient or subject cannot inject headers).
std::string headerSafe(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// Non-ASCII text becomes one base64 encoded word, while ASCII passes unchanged. Each 3 bytes give
// 4 characters, and a final 1 or 2 bytes are padded with two or one '='; the two UTF-8 bytes of é
// give three characters and one '='.
std::string encodedWord(const std::string& s) {
    if (isASCII(s)) return s;
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < s.size(); i += 3) {
        unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
        out += {b64[v >> 18], b64[(v >> 12) & 63], b64[(v >> 6) & 63], b64[v & 63]};
    }
    if (i + 1 == s.size()) {
        unsigned v = (unsigned char)s[i] << 16;
        out += {b64[v >> 18], b64[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == s.size()) {
        unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
        out += {b64[v >> 18], b64[(v >> 12) & 63], b64[(v >> 6) & 63], '='};
    }
    return "=?UTF-8?B?" + out + "?=";
}

// Quoted-printable with CRLF line ends and soft breaks before 76 characters.
std::string quotedPrintable(const std::string& body) {
    std::string out, line;
    auto flush = [&](bool hard) {
        out += line + (hard ? "\r\n" : "=\r\n");
        line.clear();
    };
    for (size_t i = 0; i < body.size(); ++i) {
        unsigned char c = body[i];
        if (c == '\n') {
            // A space or tab just before a line end is escaped so it survives transport: the line
            // "a " becomes "a=20".
            if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
                char buf[4];
                std::snprintf(buf, sizeof buf, "=%02X", (unsigned char)line.back());
                line.pop_back();
                line += buf;
            }
            flush(true);
            continue;
        }
        // A bare CR is dropped and each LF ends the line, so CRLF input is not doubled.
        if (c == '\r') continue;
        std::string piece;
        if ((c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t') piece = std::string(1, char(c));
        else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "=%02X", c);
            piece = buf;
        }
        // Lines hold at most 75 characters, so with the soft-break '=' none exceeds 76, and a
        // three-character escape is never split across lines.
        if (line.size() + piece.size() > 75) flush(false);
        line += piece;
    }
    if (!line.empty()) out += line;
    return out;
}

std::string rfc5322Date(double seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // Formats the time in UTC, hence the fixed +0000 zone.
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

}  // namespace

MailComposeViewController::MailComposeViewController() { modalPresentationStyle = ModalPresentationStyle::pageSheet; }

void MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
    body_ = std::move(body);
    isHTML_ = isHTML;
    if (bodyView_) bodyView_->setText(body_);
}

// Once the view is loaded, the text view's contents win, so edits made on the sheet are what gets
// sent.
const std::string& MailComposeViewController::messageBody() const { return bodyView_ ? bodyView_->text() : body_; }

bool MailComposeViewController::canSendMail() {
    auto& device = SimulatedDevice::shared();
    // Sending is allowed unless the simulated device has a canSendMail entry that is false.
    return !device.has("canSendMail") || device.flag("canSendMail");
}

std::string MailComposeViewController::rfc5322Message(double secondsSince1970) const {
    std::string to;
    // Recipients are joined with ", " after their line breaks are turned into spaces.
    for (auto& r : recipients_) to += (to.empty() ? "" : ", ") + headerSafe(r);
    std::string m;
    m += "Date: " + rfc5322Date(secondsSince1970) + "\r\n";
    m += "From: Velmora user <user@localhost>\r\n";
    m += "To: " + to + "\r\n";
    m += "Subject: " + encodedWord(headerSafe(subject_)) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += std::string("Content-Type: text/") + (isHTML_ ? "html" : "plain") + "; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: quoted-printable\r\n";
    // The empty line ends the headers; the body is always quoted-printable.
    m += "\r\n";
    m += quotedPrintable(messageBody()) + "\r\n";
    return m;
}

void MailComposeViewController::send() {
    if (finished_) return;
    double now = Date::now().secondsSince1970;
    auto outbox = AppHome::path() / "Outbox";
    std::error_code ec;
    std::filesystem::create_directories(outbox, ec);
    // A new file for each message: time in milliseconds, then a counter when taken.
    long long ms = static_cast<long long>(now * 1000);
    std::filesystem::path file;
    // Picks the first free name: <ms>.eml, then <ms>-1.eml, <ms>-2.eml and so on.
    for (int n = 0;; ++n) {
        file = outbox / (std::to_string(ms) + (n ? "-" + std::to_string(n) : "") + ".eml");
        if (!std::filesystem::exists(file)) break;
    }
    // A failure to create the folder is reported without writing. Otherwise, an empty string from
    // writeFileAtomically means success.
    std::string error = ec ? ec.message() : writeFileAtomically(file, rfc5322Message(now));
    if (!error.empty()) {
        print("Mail not sent: " + error);
        finish(MailComposeResult::failed, error);
        return;
    }
    writtenFile_ = file.string();
    // The file is written either way; launching the command is extra, and its return is not
    // checked before the sent result.
    if (SystemSheets::interactive() && commandAvailable("xdg-email")) {
        std::vector<std::string> argv{"xdg-email", "--subject", subject_, "--body", messageBody()};
        for (auto& r : recipients_) argv.push_back(r);
        launchCommand(argv);
    }
    finish(MailComposeResult::sent, std::nullopt);
}

void MailComposeViewController::cancel() { finish(MailComposeResult::cancelled, std::nullopt); }

void MailComposeViewController::finish(MailComposeResult result, std::optional<std::string> error) {
    if (finished_) return;
    finished_ = true;
    if (auto d = mailComposeDelegate.lock()) d->mailComposeControllerDidFinish(*this, result, error);
}

void MailComposeViewController::viewDidAppear(bool) {
    if (finished_) return;
    if (SystemSheets::interactive()) {
        bodyView_->becomeFirstResponder();
        return;
    }
    // Any answer other than cancelled or failed, including a missing one, sends.
    std::string answer = SimulatedDevice::shared().has("mailAnswer") ? SimulatedDevice::shared().text("mailAnswer") : "sent";
    if (answer == "cancelled") cancel();
    else if (answer == "failed") finish(MailComposeResult::failed, std::string("the simulated device failed to send"));
    else send();
}

void MailComposeViewController::loadView() {
    auto root = View::make(Screen::main().bounds());
    root->setBackgroundColor(Color::white(0.11));
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Buttons capture the controller weakly, so the root's buttons do not keep it alive, and a tap
    // after it is gone does nothing.
    auto self = [weak] { return std::static_pointer_cast<MailComposeViewController>(weak.lock()); };
    cancel_ = Button::make(ButtonType::system);
    cancel_->setTitle("Cancel");
    cancel_->addTarget([self] { if (auto s = self()) s->cancel(); }, ControlEvent::touchUpInside);
    send_ = Button::make(ButtonType::system);
    send_->setTitle("Send");
    send_->addTarget([self] { if (auto s = self()) s->send(); }, ControlEvent::touchUpInside);
    header_ = Label::make();
    header_->setNumberOfLines(0);
    header_->setTextColor(Color::whiteColor());
    std::string to;
    for (auto& r : recipients_) to += (to.empty() ? "" : ", ") + r;
    header_->setText("To: " + to + "\nSubject: " + subject_);
    bodyView_ = TextView::make();
    bodyView_->setTextColor(Color::white(0.85));
    bodyView_->setText(body_);
    for (auto& v : std::vector<std::shared_ptr<View>>{cancel_, send_, header_, bodyView_}) root->addSubview(v);
    setView(root);
}

void MailComposeViewController::viewDidLayoutSubviews() {
    Rect b = view()->bounds();
    cancel_->setFrame(Rect(12, 8, 80, 44));
    // Send sits 12 points from the right edge, mirroring Cancel's 12-point left margin.
    send_->setFrame(Rect(b.size.width - 92, 8, 80, 44));
    double w = b.size.width - 32;
    Size hs = header_->textSize(w);
    header_->setFrame(Rect(16, 60, w, hs.height));
    // The body takes the rest of the sheet: a click anywhere below the header edits it.
    double top = 76 + hs.height;
    bodyView_->setFrame(Rect(16, top, w, std::max(bodyView_->sizeThatFits(Size{w, 0}).height, b.size.height - top - 16)));
}

}  // namespace kit

/*
 * These tests cover the mail composer sheet. With no person at the window, the simulated device's
 * `mailAnswer` decides the result, the delegate receives it, and only a sent message leaves a file
 * in the app's Outbox. In interactive mode the body takes the window's key input, and `send`
 * writes what was typed. The message builder keeps CR/LF in recipients and the subject from
 * starting header lines of their own, and encodes non-ASCII text. `settle` pumps queues and the
 * run loop so that presentation, answer and dismissal all take place between the calls.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/ui/Button.h"
#include "kit/ui/KeyInput.h"
#include "kit/ui/MailComposeViewController.h"
#include "kit/ui/SystemServices.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {

// Records each result in order and dismisses the composer itself, which is why the tests then
// expect nothing to be presented.
struct MailRecorder : MailComposeViewControllerDelegate {
    std::vector<MailComposeResult> results;
    void mailComposeControllerDidFinish(MailComposeViewController& c, MailComposeResult r, const std::optional<std::string>&) override {
        results.push_back(r);
        c.dismiss(true);
    }
};


}  // namespace

class SystemSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = Window::make();
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        window->layoutAndDisplayIfNeeded();
    }
    // Each of the five rounds drains all dispatch queues, advances the main run loop by one
    // second, runs it until idle and lays the window out. Work queued in one round (presentation,
    // the device's answer, dismissal) gets to run in a later round.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            kit::DispatchQueue::drainAll();
            kit::RunLoop::main().advance(1);
            kit::RunLoop::main().runUntilIdle();
            window->layoutAndDisplayIfNeeded();
        }
    }
    testing_support::AppEnvironment env;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

TEST_F(SystemSheetTest, TheSimulatedDeviceAnswersTheMailComposer) {
    auto outbox = AppHome::path() / "Outbox";
    // All three answers share one Outbox, and `files` is the running total: 0 after cancelled, 0
    // after failed, 1 after sent.
    for (auto [answer, result, files] : std::vector<std::tuple<const char*, MailComposeResult, int>>{
             {"cancelled", MailComposeResult::cancelled, 0},
             {"failed", MailComposeResult::failed, 0},
             {"sent", MailComposeResult::sent, 1}}) {
        SimulatedDevice::shared().set("mailAnswer", answer);
        auto recorder = std::make_shared<MailRecorder>();
        auto mail = std::make_shared<MailComposeViewController>();
        mail->mailComposeDelegate = recorder;
        mail->setToRecipients({"support@example.com"});
        mail->setSubject("Feedback - Velmora");
        mail->setMessageBody("iPhone\niOS version: 17.5\nApp Version: 1.0 (1)", false);
        root->present(mail, true);
        settle();
        ASSERT_EQ(recorder->results, std::vector<MailComposeResult>{result}) << answer;
        EXPECT_EQ(root->presentedViewController(), nullptr) << answer;  // the delegate dismissed it
        // A missing Outbox counts as zero files, because iterating over an absent directory
        // throws.
        size_t count = std::filesystem::exists(outbox) ? std::distance(std::filesystem::directory_iterator(outbox), {}) : 0;
        EXPECT_EQ(count, size_t(files)) << answer;
    }
    // Only the sent answer wrote a file, so the first directory entry is that message.
    auto file = *std::filesystem::directory_iterator(outbox);
    std::string text = *readFile(file.path());
    EXPECT_NE(text.find("To: support@example.com\r\n"), std::string::npos);
    EXPECT_NE(text.find("Subject: Feedback - Velmora\r\n"), std::string::npos);
    EXPECT_NE(text.find("Content-Type: text/plain; charset=UTF-8\r\n"), std::string::npos);
    // The blank line ends the headers. Each "\n" in the body was written as "\r\n", and the body
    // is not quoted-printable escaped here because it is plain ASCII with no "=".
    EXPECT_NE(text.find("\r\n\r\niPhone\r\niOS version: 17.5\r\nApp Version: 1.0 (1)\r\n"), std::string::npos) << text;
    // `canSendMail` follows the device's `canSendMail` setting: true before it is set, false after
    // it is set to false.
    EXPECT_TRUE(MailComposeViewController::canSendMail());
    SimulatedDevice::shared().set("canSendMail", false);
    EXPECT_FALSE(MailComposeViewController::canSendMail());
}

// In the window the person writes the message: the body has the keyboard once the sheet is up,
// and Send writes what was typed.
TEST_F(SystemSheetTest, TheMailSheetInTheWindowSendsWhatWasTyped) {
    SystemSheets::setInteractive(true);
    auto recorder = std::make_shared<MailRecorder>();
    auto mail = std::make_shared<MailComposeViewController>();
    mail->mailComposeDelegate = recorder;
    mail->setMessageBody("iPhone\n", false);
    root->present(mail, true);
    settle();
    // After settling, the window's key input is the message body, so text typed through it goes
    // into the message.
    KeyInput* body = window->keyInput();
    ASSERT_NE(body, nullptr);
    body->insertText("Lovely app!");
    // `deleteBackward` drops the "!", so the body becomes "iPhone\nLovely app".
    body->deleteBackward();
    mail->send();
    // The fixture has no TearDown, so the process-wide interactive switch is reset by hand before
    // settling.
    SystemSheets::setInteractive(false);
    settle();
    ASSERT_EQ(recorder->results, std::vector<MailComposeResult>{MailComposeResult::sent});
    EXPECT_EQ(window->keyInput(), nullptr);  // the sheet has gone, and its keyboard with it
    std::string text = *readFile(*mail->writtenFile());
    EXPECT_NE(text.find("\r\n\r\niPhone\r\nLovely app\r\n"), std::string::npos) << text;
}

TEST_F(SystemSheetTest, MailHeadersCannotBeInjectedAndNonASCIIIsEncoded) {
    MailComposeViewController mail;
    mail.setToRecipients({"a@example.com\r\nBcc: evil@example.com"});
    mail.setSubject("Rückmeldung\nX-Injected: 1");
    mail.setMessageBody("caf\xC3\xA9 = 1", false);
    // Passing 0 as the time gives the epoch Date header checked below. The non-ASCII subject
    // becomes a base64 UTF-8 encoded-word. In the quoted-printable body, the bytes C3 A9 become
    // "=C3=A9" and "=" becomes "=3D".
    std::string m = mail.rfc5322Message(0);
    EXPECT_EQ(m.find("\r\nBcc:"), std::string::npos);
    EXPECT_EQ(m.find("\nX-Injected"), std::string::npos);
    EXPECT_NE(m.find("Subject: =?UTF-8?B?"), std::string::npos);
    EXPECT_NE(m.find("caf=C3=A9 =3D 1"), std::string::npos);
    EXPECT_NE(m.find("Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n"), std::string::npos);
}

#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/ViewController.h"

namespace kit {

class Button;
class Label;
class TextView;
class MailComposeViewController;

enum class MailComposeResult { cancelled = 0, saved = 1, sent = 2, failed = 3 };

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // The composer has finished; the delegate dismisses it. `error` is set when sending failed.
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result,
                                                const std::optional<std::string>& error) = 0;
};

// The mail composer role: a compose sheet with the recipients, the subject and the body, and
// Cancel and Send. Sending writes the message in RFC 5322 form to <home>/Outbox/ (atomically,
// a new file for each message) and, in a window, hands it to xdg-email when that is installed.
// In the window the body is a text view that has the keyboard once the sheet is up: what the
// person types there goes into the message.
//
// Headless (SystemSheets not interactive) the simulated device answers as soon as the sheet has
// appeared, from its setting "mailAnswer": "sent" (the default; the message is written as by
// Send), "cancelled" or "failed". Whether the phone can send mail at all is the device setting
// "canSendMail" (true by default).
class MailComposeViewController : public ViewController {
public:
    MailComposeViewController();

    static bool canSendMail();

    std::weak_ptr<MailComposeViewControllerDelegate> mailComposeDelegate;
    void setToRecipients(std::vector<std::string> recipients) { recipients_ = std::move(recipients); }
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    void setMessageBody(std::string body, bool isHTML);
    const std::vector<std::string>& toRecipients() const { return recipients_; }
    const std::string& subject() const { return subject_; }
    // The body as it stands, with what the person has typed into the sheet.
    const std::string& messageBody() const;
    bool isHTML() const { return isHTML_; }

    // The message as it is written: headers (Date, To, Subject, MIME) and the body with CRLF line
    // ends. Non-ASCII subjects are encoded as RFC 2047 words; the body is UTF-8, quoted-printable.
    std::string rfc5322Message(double secondsSince1970) const;

    // What the Send and Cancel buttons do.
    void send();
    void cancel();
    // The file the last send wrote.
    const std::optional<std::string>& writtenFile() const { return writtenFile_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void finish(MailComposeResult result, std::optional<std::string> error);
    std::vector<std::string> recipients_;
    std::string subject_;
    std::string body_;
    bool isHTML_ = false;
    bool finished_ = false;
    std::optional<std::string> writtenFile_;
    std::shared_ptr<Button> cancel_, send_;
    std::shared_ptr<Label> header_;
    std::shared_ptr<TextView> bodyView_;  // the body, editable in the window
};

}  // namespace kit

#pragma once
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/ui/Scene.h"

namespace kit {

class Application;
class Window;

// Posted on the main thread when the app is about to end (its window closed, Esc, SIGINT or
// SIGTERM), after the main run loop has stopped and before the scenes disconnect. The process
// ends soon after: observers say what is lost rather than finish long work.
inline constexpr const char* ApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

using LaunchOptions = std::map<std::string, std::any>;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(Application& application, const LaunchOptions& options) { return true; }
    virtual SceneConfiguration configurationForConnectingSceneSession(Application& application,
                                                                      const std::shared_ptr<SceneSession>& session,
                                                                      const SceneConnectionOptions& options) {
        return SceneConfiguration{"Default Configuration", session->role(), ""};
    }
    virtual void didDiscardSceneSessions(Application& application,
                                         const std::set<std::shared_ptr<SceneSession>>& sessions) {}
    virtual int supportedInterfaceOrientationsForWindow(Application& application, Window* window);
};

// The application object: its delegate, connected scenes and process-wide flags.
class Application {
public:
    static Application& shared();

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

    const std::vector<std::shared_ptr<Scene>>& connectedScenes() const { return scenes_; }
    // Asks the delegate, as the system does whenever it lays out a window.
    int supportedInterfaceOrientations(Window* window);

    // Creates a session, asks the delegate for its configuration, makes the scene delegate named by
    // the manifest and connects the scene. Returns the scene (nullptr when no delegate class).
    std::shared_ptr<Scene> connectScene(const SceneConnectionOptions& options = {});
    // Disconnects every scene (process end, tests).
    void disconnectAllScenes();

    // The app's page of the system settings; the host shows it (set by the host).
    std::function<void()> openSettingsHandler;
    void openSettings();

private:
    std::shared_ptr<ApplicationDelegate> delegate_;
    std::vector<std::shared_ptr<Scene>> scenes_;
    bool idleTimerDisabled_ = false;
};

// Application delegate classes by name, for ApplicationMain.
class ApplicationDelegateRegistry {
public:
    using Factory = std::function<std::shared_ptr<ApplicationDelegate>()>;
    static void registerClass(const std::string& name, Factory factory);
    static std::shared_ptr<ApplicationDelegate> make(const std::string& name);
};

// Runs the app: makes the delegate of the named class, runs the launch, connects the scene, then
// hands over to the host's run function (by default the main run loop until stopped). Returns the
// process's exit status.
int ApplicationMain(const std::vector<std::string>& arguments, const std::optional<std::string>& principalClassName,
                    const std::string& delegateClassName, const std::function<int()>& run = {});

}  // namespace kit

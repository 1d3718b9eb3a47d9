#pragma once
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kit {

inline constexpr const char* WindowSceneSessionRoleApplication = "UIWindowSceneSessionRoleApplication";

class Scene;
class SceneDelegate;
class ViewController;
class Window;

// What the app says a scene should be: a name that the scene manifest maps to a delegate class.
struct SceneConfiguration {
    std::string name;
    std::string role = WindowSceneSessionRoleApplication;
    std::string delegateClassName;  // filled from the manifest when empty
};

class SceneSession {
public:
    explicit SceneSession(std::string role) : role_(std::move(role)), identifier_(nextIdentifier()) {}
    const std::string& role() const { return role_; }
    const std::string& persistentIdentifier() const { return identifier_; }
    std::shared_ptr<SceneConfiguration> configuration;

private:
    static std::string nextIdentifier();
    std::string role_;
    std::string identifier_;
};

struct SceneConnectionOptions {
    std::map<std::string, std::any> values;
};

class Scene {
public:
    explicit Scene(std::shared_ptr<SceneSession> session) : session_(std::move(session)) {}
    virtual ~Scene() = default;
    const std::shared_ptr<SceneSession>& session() const { return session_; }
    std::shared_ptr<SceneDelegate> delegate;

private:
    std::shared_ptr<SceneSession> session_;
};

// The orientation the interface is laid out in, numbered as the platform numbers it (the
// interface's landscape right is the device turned to its left).
enum class InterfaceOrientation : int { unknown = 0, portrait = 1, portraitUpsideDown = 2, landscapeRight = 3, landscapeLeft = 4 };

// A scene that shows windows: the app's one phone screen.
class WindowScene : public Scene {
public:
    explicit WindowScene(std::shared_ptr<SceneSession> session);
    ~WindowScene() override;
    // Windows attached to this scene, in creation order (held weakly).
    std::vector<std::weak_ptr<Window>> windows;
    // Starts in portrait; follows the device when it turns to an orientation that the app and the
    // controller on top support at that moment, and stays as it is when the device turns to one
    // they do not (upside down under the usual mask, face up, face down).
    InterfaceOrientation interfaceOrientation() const { return interfaceOrientation_; }

    // Turns the interface to the device's orientation when the app and `top` (the controller that
    // shows on top; by default the top of each window's presentation chain) support it, or, when
    // they no longer support the current one, to one they do. A turn changes the windows' size
    // (Window::transitionToSize) and the screen's bounds and safe area. Called when the device
    // turns, when a dismissal begins (with the controller coming back) and when a presentation or
    // dismissal ends; while one is under way the turn waits for its end. Main thread.
    void updateInterfaceOrientation(ViewController* top = nullptr);
    // How long the interface takes to turn.
    static constexpr double rotationDuration = 0.4;

private:
    void turnInterface(InterfaceOrientation orientation);
    InterfaceOrientation interfaceOrientation_ = InterfaceOrientation::portrait;
    std::shared_ptr<void> orientationObservation_;
};

class SceneDelegate {
public:
    virtual ~SceneDelegate() = default;
    virtual void sceneWillConnectToSession(const std::shared_ptr<Scene>& scene,
                                           const std::shared_ptr<SceneSession>& session,
                                           const SceneConnectionOptions& options) {}
    virtual void sceneDidDisconnect(const std::shared_ptr<Scene>& scene) {}
    virtual void sceneDidBecomeActive(const std::shared_ptr<Scene>& scene) {}
    virtual void sceneWillResignActive(const std::shared_ptr<Scene>& scene) {}
    virtual void sceneWillEnterForeground(const std::shared_ptr<Scene>& scene) {}
    virtual void sceneDidEnterBackground(const std::shared_ptr<Scene>& scene) {}
};

// Scene delegate classes by name, as the manifest names them.
class SceneDelegateRegistry {
public:
    using Factory = std::function<std::shared_ptr<SceneDelegate>()>;
    static void registerClass(const std::string& name, Factory factory);
    static std::shared_ptr<SceneDelegate> make(const std::string& name);
};

// The scene manifest among the app's resources ("SceneManifest.json"): configuration name ->
// delegate class name, for the application session role.
struct SceneManifest {
    static std::map<std::string, std::string> load(std::string* error = nullptr);
};

}  // namespace kit

/*
 * Wires up the app's lifecycle: name-keyed factory registries for application and scene delegates,
 * scene configurations read from the bundle's JSON manifest, and the shared Application that
 * creates, connects and disconnects scenes. ApplicationMain runs these in order: allocator tuning,
 * delegate creation, run loop adoption, launch callback, scene connection, the run itself, the
 * terminate notification, then disconnection.
 */
#include "kit/ui/Application.h"

#include <malloc.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Device.h"

namespace kit {
namespace {
// One mutex guards both registries and is held while a factory runs in make, so a factory must not
// call either registry.
std::mutex registryMutex;
std::map<std::string, SceneDelegateRegistry::Factory>& sceneFactories() {
    // Built on first call, so it exists whenever registerClass first runs.
    static std::map<std::string, SceneDelegateRegistry::Factory> f;
    return f;
}
std::map<std::string, ApplicationDelegateRegistry::Factory>& appFactories() {
    static std::map<std::string, ApplicationDelegateRegistry::Factory> f;
    return f;
}
}  // namespace

std::string SceneSession::nextIdentifier() {
    static std::atomic<int> n{0};
    // The counter is shared by all sessions; the first identifier is "session-1".
    return "session-" + std::to_string(++n);
}

void SceneDelegateRegistry::registerClass(const std::string& name, Factory factory) {
    std::lock_guard lock(registryMutex);
    // Registering a name again replaces its earlier factory.
    sceneFactories()[name] = std::move(factory);
}

std::shared_ptr<SceneDelegate> SceneDelegateRegistry::make(const std::string& name) {
    std::lock_guard lock(registryMutex);
    auto it = sceneFactories().find(name);
    // An unknown name gives nullptr rather than an error.
    return it == sceneFactories().end() ? nullptr : it->second();
}

void ApplicationDelegateRegistry::registerClass(const std::string& name, Factory factory) {
    std::lock_guard lock(registryMutex);
    appFactories()[name] = std::move(factory);
}

std::shared_ptr<ApplicationDelegate> ApplicationDelegateRegistry::make(const std::string& name) {
    std::lock_guard lock(registryMutex);
    auto it = appFactories().find(name);
    return it == appFactories().end() ? nullptr : it->second();
}

std::map<std::string, std::string> SceneManifest::load(std::string* error) {
    std::map<std::string, std::string> result;
    auto path = Bundle::main().pathForResource("SceneManifest", "json");
    // A missing resource and an unreadable file both end here with the same message.
    auto text = path ? readFile(*path) : std::nullopt;
    if (!text) {
        if (error) *error = "no scene manifest among the app's resources";
        return result;
    }
    // Parses without throwing; invalid text yields a discarded value instead.
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_discarded()) {
        if (error) *error = "the scene manifest is not valid JSON";
        return result;
    }
    // A missing path gives an empty object and then an empty list, so the result is empty with no
    // error set.
    auto configs = j.value("/UIApplicationSceneManifest/UISceneConfigurations"_json_pointer, nlohmann::json::object());
    auto list = configs.value(WindowSceneSessionRoleApplication, nlohmann::json::array());
    for (auto& c : list) {
        // Entries lacking either key are skipped; a repeated configuration name keeps the later
        // class.
        if (c.is_object() && c.contains("UISceneConfigurationName") && c.contains("UISceneDelegateClassName"))
            result[c["UISceneConfigurationName"].get<std::string>()] = c["UISceneDelegateClassName"].get<std::string>();
    }
    return result;
}

int ApplicationDelegate::supportedInterfaceOrientationsForWindow(Application&, Window*) {
    return InterfaceOrientationMask::allButUpsideDown;
}

Application& Application::shared() {
    static Application app;
    return app;
}

int Application::supportedInterfaceOrientations(Window* window) {
    // With no delegate, the answer is the same default the delegate's base method gives.
    if (!delegate_) return InterfaceOrientationMask::allButUpsideDown;
    return delegate_->supportedInterfaceOrientationsForWindow(*this, window);
}

std::shared_ptr<Scene> Application::connectScene(const SceneConnectionOptions& options) {
    auto session = std::make_shared<SceneSession>(WindowSceneSessionRoleApplication);
    // The empty class name makes the manifest supply it unless the delegate returns one.
    SceneConfiguration config{"Default Configuration", session->role(), ""};
    if (delegate_) config = delegate_->configurationForConnectingSceneSession(*this, session, options);
    // A class name from the delegate is used as it is; only an empty one is looked up by
    // configuration name, e.g. "Default Configuration" in the manifest's application-role list.
    if (config.delegateClassName.empty()) {
        std::string error;
        auto manifest = SceneManifest::load(&error);
        auto it = manifest.find(config.name);
        if (it != manifest.end()) config.delegateClassName = it->second;
        else print("No scene configuration named \"" + config.name + "\" in the scene manifest" +
                   (error.empty() ? "" : ": " + error));
    }
    session->configuration = std::make_shared<SceneConfiguration>(config);
    auto scene = std::make_shared<WindowScene>(session);
    // An unregistered class leaves the delegate null: the scene is still stored and returned, but
    // gets no lifecycle calls.
    scene->delegate = SceneDelegateRegistry::make(config.delegateClassName);
    scenes_.push_back(scene);
    if (scene->delegate) {
        // The calls come in the order connect, enter foreground, become active, all within this
        // call.
        scene->delegate->sceneWillConnectToSession(scene, session, options);
        scene->delegate->sceneWillEnterForeground(scene);
        scene->delegate->sceneDidBecomeActive(scene);
    }
    return scene;
}

void Application::disconnectAllScenes() {
    // Taking the list first means connectedScenes is already empty while each sceneDidDisconnect
    // runs.
    auto scenes = std::move(scenes_);
    scenes_.clear();
    for (auto& s : scenes)
        if (s->delegate) s->delegate->sceneDidDisconnect(s);
}

void Application::openSettings() {
    // Without a host handler, this does nothing.
    if (openSettingsHandler) openSettingsHandler();
}

namespace {
// 4 << 20 is 4,194,304 bytes.
constexpr int kLargeBlockBytes = 4 << 20;
}  // namespace

int ApplicationMain(const std::vector<std::string>& arguments, const std::optional<std::string>& principalClassName,
                    const std::string& delegateClassName, const std::function<int()>& run) {
    // Blocks of 4 MB and more (a camera still's working copies, encoder buffers, renditions) go
    // back to the system when freed. The allocator's own rule would raise that bound to 32 MB
    // after the first large block freed (the synthetic scene's build frees several), and from then
    // on every such block would come from its arenas and stay resident for good.
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    auto& app = Application::shared();
    auto delegate = ApplicationDelegateRegistry::make(delegateClassName);
    // A missing delegate returns status 1 before the run loop or any scene is touched.
    if (!delegate) {
        print("No application delegate class named \"" + delegateClassName + "\"");
        return 1;
    }
    app.setDelegate(delegate);
    RunLoop::main().adoptCurrentThread();
    // The launch callback's result is ignored; a scene is connected either way.
    delegate->didFinishLaunchingWithOptions(app, {});
    app.connectScene();
    int status = 0;
    // A host run function replaces the main run loop, and its return value becomes the exit
    // status; otherwise the status is 0.
    if (run) status = run();
    else RunLoop::main().run();
    // Observers run after the run has returned but while scenes are still connected.
    NotificationCenter::defaultCenter().post(ApplicationWillTerminateNotification, &app);
    app.disconnectAllScenes();
    return status;
}

}  // namespace kit

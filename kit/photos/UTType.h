#pragma once
#include <optional>
#include <string>

namespace kit {

// A uniform type identifier ("public.jpeg", "com.adobe.raw-digital-negative", ...) and the
// conformance between the types the photo library deals with.
class UTType {
public:
    // Nil for an identifier this system does not know.
    static std::optional<UTType> fromIdentifier(const std::string& identifier);
    // From a file name extension ("jpg", "DNG", "mov"); nil when unknown.
    static std::optional<UTType> fromFilenameExtension(const std::string& extension);

    static UTType image();
    static UTType jpeg();
    static UTType png();
    static UTType heic();
    static UTType rawImage();
    static UTType movie();
    static UTType audio();

    const std::string& identifier() const { return identifier_; }
    // True for the type itself and every type it descends from.
    bool conforms(const UTType& other) const;
    // The preferred file name extension ("jpg", "dng", "mov"), or "".
    std::string preferredFilenameExtension() const;

    bool operator==(const UTType& o) const { return identifier_ == o.identifier_; }

private:
    explicit UTType(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string identifier_;
};

}  // namespace kit

#pragma once
#include <memory>
#include <string>
#include <vector>

namespace kit {

class MTLDevice;
class MTLFunction;

// A compiled kernel library (an OpenCL program).
class MTLLibrary : public std::enable_shared_from_this<MTLLibrary> {
public:
    ~MTLLibrary();
    MTLLibrary(const MTLLibrary&) = delete;
    MTLLibrary& operator=(const MTLLibrary&) = delete;

    // The kernel called `name`, or nullptr when the library has none.
    std::shared_ptr<MTLFunction> newFunctionWithName(const std::string& name);
    std::vector<std::string> functionNames() const { return names_; }
    std::shared_ptr<MTLDevice> device() const { return device_.lock(); }

    void* clProgram() const { return program_; }  // internal

private:
    friend class MTLDevice;
    MTLLibrary() = default;
    std::weak_ptr<MTLDevice> device_;
    void* program_ = nullptr;  // retained cl_program
    std::vector<std::string> names_;
};

// One kernel of a library.
class MTLFunction {
public:
    const std::string& name() const { return name_; }
    std::shared_ptr<MTLLibrary> library() const { return library_; }

private:
    friend class MTLLibrary;
    std::string name_;
    std::shared_ptr<MTLLibrary> library_;
};

}  // namespace kit

// The ui module's sources are added file by file.
namespace kit {}

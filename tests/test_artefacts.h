// Where tests put pictures for a developer to look at: artefacts/ under the
// working folder (build/tests/artefacts/ under CTest).
#pragma once

#include <filesystem>
#include <string>

inline std::string artefact(const std::string& name)
{
    std::filesystem::path dir = std::filesystem::current_path() / "artefacts";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

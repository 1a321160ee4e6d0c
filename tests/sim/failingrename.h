#pragma once

// Makes the final rename of every profile-folder file write fail while it
// lives, as a full or read-only disk would.

#include "profiles/profilejson.h"

#include <QSaveFile>

namespace kivotest {

class FailingRename
{
public:
    FailingRename()
    {
        velarc::setJsonFileCommitForTesting([](QSaveFile &) { return false; });
    }
    ~FailingRename() { velarc::setJsonFileCommitForTesting(nullptr); }
    FailingRename(const FailingRename &) = delete;
    FailingRename &operator=(const FailingRename &) = delete;
};

} // namespace kivotest

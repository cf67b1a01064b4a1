#pragma once

#include <functional>
#include <string>

// Work that must not touch the test process itself (a change of user, a mount namespace)
// runs in a forked child, which reports back in text.

// Runs body in a forked child and returns the text it returned; an exception in body
// gives "exception: <what>". "\n(child process failed)" is appended when the child did
// not end normally.
std::string RunInChild(const std::function<std::string()>& body);

// Runs body in a child whose own mount namespace has a tmpfs of the given size (mount's
// size option, "64k") on the folder; the tmpfs goes with the child. "skip: <why>" when
// that cannot be set up (no root, no namespaces).
std::string RunOnSmallDisk(const std::string& folder, const std::string& size,
                           const std::function<std::string()>& body);

// Runs body in a child as the user nobody; "skip: <why>" when that cannot be done.
std::string RunAsNobody(const std::function<std::string()>& body);

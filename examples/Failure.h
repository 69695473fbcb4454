#pragma once

#include <stdexcept>

/// A step of the road that failed; its text is meant for the user.
class Failure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

#pragma once

// Qt answers a missing display with lines of its own and an abort. While a DisplayCheck lives
// (around the construction of the application object), Qt's messages are held back instead: when
// the platform cannot start, the program prints the one line "digitprep: no display: REASON" and
// ends with status 2; otherwise the messages held are passed on, in order, once it goes.
class DisplayCheck
{
public:
    DisplayCheck();
    ~DisplayCheck();

    DisplayCheck(const DisplayCheck &) = delete;
    DisplayCheck &operator=(const DisplayCheck &) = delete;
};

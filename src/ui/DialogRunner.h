#pragma once

#include <functional>

class QDialog;

// Runs the window's own modal dialogs (ROI tool, licence). A test installs a hook that receives the built
// dialog instead of its exec(), inspects or drives it, and returns the result.
class DialogRunner {
public:
    using Hook = std::function<int(QDialog *dialog)>;

    static int exec(QDialog *dialog);

    // An empty hook restores exec().
    static void setHook(Hook hook);
};

#include <gtest/gtest.h>
#include <QCoreApplication>

// QSerialPort's notifiers need an application object, even when no event loop runs.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

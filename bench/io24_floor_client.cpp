// retrosig-bench-io24-floor DEVICE: the least program that asks an IO24 module for its inputs
// through QtCore and Qt Serial Port, the floor of the service's start-up and memory. It writes
// "abc" and reads the reply, over and over, until it is killed.
#include <QCoreApplication>
#include <QSerialPort>

#include "simulation/io24_module.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) return 1;
    for (;;) {
        port.write(reinterpret_cast<const char*>(retrosig::kIo24Request.data()),
                   retrosig::kIo24Request.size());
        port.waitForBytesWritten(100);
        qint64 got = 0;
        while (got < 3 && port.waitForReadyRead(100)) got += port.readAll().size();
    }
}

#include "Corvale/app/CorvaleApp.h"

int main(int argc, char** argv)
{
    return Corvale::CorvaleApp::run(argc, argv);
}

#include "app/Program.h"

int main(int argc, char** argv) {
    return horavex::RunProgram(argc, argv);
}

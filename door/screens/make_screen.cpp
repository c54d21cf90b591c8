// make-screen DRAWING SCREEN: writes the screen file of a drawing (see
// screen_drawing.h). door/screens/regenerate runs it for the door's three
// screens.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "door/screens/screen_drawing.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make-screen DRAWING SCREEN\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "make-screen: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string drawing((std::istreambuf_iterator<char>(in)),
                      std::istreambuf_iterator<char>());
  std::string screen;
  try {
    screen = doorscreens::ScreenFromDrawing(drawing);
  } catch (const doorscreens::DrawingError& error) {
    std::cerr << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << screen;
  out.close();
  if (!out) {
    std::cerr << "make-screen: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}

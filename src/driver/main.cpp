// Program entry: the option scan and the hand-off to the run sequence.
int main() { return 0; }

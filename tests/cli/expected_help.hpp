/*
 * Holds the two literal texts that the console tests compare byte for byte with the program's
 * standard output. For an empty command line or a --help switch the test expects the help text,
 * one more newline and then the usage line; for an argument list the parser rejects it expects the
 * help text and that newline alone. The newline between them belongs to neither constant, since
 * the test adds it, so putting it in here would make both comparisons fail. Both are plain
 * character pointers, so a caller turns the first into a std::string before joining them.
 */
#pragma once
// The help text as the user must see it, written out literally so that any
// drift in the option table or the caption shows. The ten original options
// come first, in their order and words. Trailing spaces are part
// of it: the caption lines end in one, and the options library leaves one
// where it wraps a description.

namespace brelox::testing {

// Adjacent literals join with nothing between them, so each piece must carry its own newline or
// two output lines would merge. Descriptions start at column 24 and no line passes 79 characters.
// The two wrapped lines that end in "N," and "; or" have no trailing space because their words
// already fill all 79, 24 of indent and 55 of text; adding a space there for uniformity would
// break the exact match.
inline constexpr const char* kExpectedHelp =
    " \n"
    " *************************************************************** \n"
    " Brelox package for Tutte Polynomial estimation. \n"
    " *************************************************************** \n"
    " Allowed options:\n"
    "  --help                produce help message\n"
    "  --problem arg         input graph instance file\n"
    "  --N arg               sample size\n"
    "  --B arg               budget\n"
    "  --x arg               evaluate at (x)\n"
    "  --y arg               evaluate at (y)\n"
    "  --trancation arg      1 if trancate the tree at x=0 or y=0 (point estimate \n"
    "                        only!) , 0 - normal execution\n"
    "  --verb arg            verbosity level (0-minimal information, 1-low, 2-high)\n"
    "  --expnum arg          number of experiments\n"
    "  --mcore arg           0 - use single core, 1 - use multi core (default)\n"
    "  --method arg          selection of the states kept per depth: uniform \n"
    "                        (default) or guided (by importance, right on large \n"
    "                        graphs); or exact (no runs: a frontier sweep, for \n"
    "                        narrow graphs) or auto (exact where it is quick, else \n"
    "                        frontier from 2000 edges at x, y >= 1, else guided); or\n"
    "                        frontier (sampled frontier states at a point, after \n"
    "                        exact reductions: graphs of thousands to 10^5 edges)\n"
    "  --seed arg            seed of the random draws, 0 to 18446744073709551615 \n"
    "                        (default: the time in seconds)\n"
    "  --format arg          report format: text (default) or json\n"
    "  --input-format arg    graph file format: original (default: 'e u v' lines), \n"
    "                        edgelist ('u v' lines of any labels; # and % comments) \n"
    "                        or mtx (Matrix Market coordinate; the default for a \n"
    "                        .mtx file)\n"
    "  --progress            show the progress on standard error\n"
    "  --runs-out arg        write every run to this CSV file: experiment, run, \n"
    "                        sign, log10 of its |value|\n"
    "  --target-re arg       make runs in rounds until the RE is at most this (e.g. \n"
    "                        0.01) with at least 200 effective runs; N, when given, \n"
    "                        is an upper bound\n"
    "  --seconds arg         wall-time budget of the whole command, the pilot \n"
    "                        included: runs stop at the round that would pass it; N,\n"
    "                        when given, is an upper bound\n"
    "  --quantity arg        report a named quantity (it sets the point and the \n"
    "                        mode): spanning-trees, spanning-forests, \n"
    "                        connected-spanning-subgraphs, acyclic-orientations, \n"
    "                        totally-cyclic-orientations, spanning-subgraphs, \n"
    "                        chromatic=k, flow=k, reliability=p, potts=q,v, \n"
    "                        potts=q,beta=B[,J=1] or ising=beta=B[,J=1]\n";

// One output line in two pieces: the space that ends the first piece is what keeps "1" apart from
// "--trancation".
inline constexpr const char* kExpectedUsage =
    " (Usage example: Brelox.exe --problem diamond.txt --B=1 --N=1000 --x 0 --y 1 "
    "--trancation 1 --expnum 10 --verb 1 --mcore 1)\n";

}  // namespace brelox::testing

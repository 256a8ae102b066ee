"""The graph argument of brelox.estimate, turned into what the estimator reads."""

import os
from array import array

_INT32_MAX = 2**31 - 1


class GraphInput:
    """A graph file (path, bytes) or numbered edges (a flat int32 array)."""

    __slots__ = ("path", "edges", "vertex_count")

    def __init__(self, path=None, edges=None, vertex_count=0):
        self.path = path
        self.edges = edges
        self.vertex_count = vertex_count


def _is_networkx_graph(graph):
    # Duck-typed so that networkx is needed only by those who use it.
    return callable(getattr(graph, "is_directed", None)) and callable(getattr(graph, "is_multigraph", None))


def graph_input(graph):
    """Reads the graph argument: a path, a networkx graph or an iterable of pairs."""
    if isinstance(graph, (str, bytes, os.PathLike)):
        path = os.fsencode(graph)
        # As open() does: the file system would read the name only up to it.
        if b"\0" in path:
            raise ValueError("embedded null byte")
        return GraphInput(path=path)
    if _is_networkx_graph(graph):
        if graph.is_directed():
            raise TypeError("the graph must be undirected: a networkx Graph or MultiGraph, not a "
                            + type(graph).__name__)
        # A MultiGraph lists each parallel edge; a loop once.
        return _numbered(graph.edges())
    try:
        pairs = iter(graph)
    except TypeError:
        raise TypeError("the graph must be a networkx Graph or MultiGraph, an iterable of (u, v) pairs "
                        "or a path to a graph file, not " + type(graph).__name__) from None
    return _numbered(pairs)


def _numbered(pairs):
    """Numbers the vertices 0, 1, ... in order of first appearance.

    The estimator numbers them the same way internally, so a graph given as
    pairs runs exactly as the same pairs read from a file.
    """
    numbers = {}
    ends = array("i")
    for position, pair in enumerate(pairs):
        if isinstance(pair, (str, bytes)):
            raise TypeError(f"edge {position} is {pair!r}: each edge must be a pair (u, v)")
        try:
            u, v = pair
        except (TypeError, ValueError):
            raise TypeError(f"edge {position} is {pair!r}: each edge must be a pair (u, v)") from None
        for label in (u, v):
            try:
                number = numbers.setdefault(label, len(numbers))
            except TypeError:
                raise TypeError(f"edge {position} has the vertex {label!r}: vertex labels must be hashable") from None
            if number > _INT32_MAX:
                raise ValueError("the graph has more vertices than 32-bit vertex numbers can count")
            ends.append(number)
        if len(ends) // 2 > _INT32_MAX:
            raise ValueError("the graph has more edges than 32-bit edge numbers can count")
    return GraphInput(edges=ends, vertex_count=len(numbers))

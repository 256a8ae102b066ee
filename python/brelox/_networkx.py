"""The polynomials as networkx gives them, computed by the exact method."""


def _sympy():
    try:
        import sympy
    except ImportError:
        raise ImportError("brelox.tutte_polynomial and brelox.chromatic_polynomial need sympy") from None
    return sympy


def _checked(G):
    if not (callable(getattr(G, "is_directed", None)) and callable(getattr(G, "nodes", None))):
        raise TypeError("G must be a networkx Graph or MultiGraph, not " + type(G).__name__)
    if G.is_directed():
        raise TypeError("G must be undirected: a networkx Graph or MultiGraph, not " + type(G).__name__)
    return G


def _coefficients(G):
    """T's table {(i, j): int} by the exact method; {(0, 0): 1} without edges."""
    from . import estimate

    if G.number_of_edges() == 0:
        return {(0, 0): 1}
    result = estimate(G, method="exact", B=1, N=1, seed=0)
    return result.exact.coefficients


def tutte_polynomial(G):
    """The Tutte polynomial of G as a SymPy expression in x and y, exactly.

    The same signature and value as networkx.tutte_polynomial(G) (loops and
    parallel edges of a MultiGraph count; isolated nodes change nothing),
    computed by brelox's exact method, which reaches graphs whose frontier
    is narrow (grids 12 wide, long paths of blocks) far past a
    deletion-contraction program.

    Raises:
        TypeError: G is not an undirected networkx graph.
        ValueError: G is out of the exact method's reach; the message is
            the one line that says why (its frontier width, states and
            memory), e.g. for the complete graph on 40 vertices.
    """
    sympy = _sympy()
    G = _checked(G)
    x, y = sympy.Symbol("x"), sympy.Symbol("y")
    return sympy.Add(*(c * x**i * y**j for (i, j), c in sorted(_coefficients(G).items())))


def chromatic_polynomial(G):
    """The chromatic polynomial of G as a SymPy expression in x, exactly.

    The same signature and value as networkx.chromatic_polynomial(G):
    P(G; x) = (-1)^(|V| - c) x^c T(G; 1 - x, 0), with c the connected
    components (isolated nodes count, one factor x each); 0 when G has a
    loop. Raises as brelox.tutte_polynomial does.
    """
    import networkx as nx

    sympy = _sympy()
    G = _checked(G)
    x = sympy.Symbol("x")
    if G.number_of_nodes() == 0:
        return sympy.Integer(1)
    components = nx.number_connected_components(G)
    t = sum(c * (1 - x) ** i for (i, j), c in _coefficients(G).items() if j == 0)
    sign = -1 if (G.number_of_nodes() - components) % 2 else 1
    return sympy.expand(sign * x**components * t)

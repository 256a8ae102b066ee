"""Exact decimals of the estimator's values, whatever their size."""

from decimal import Decimal, Inexact, MAX_EMAX, MIN_EMIN, localcontext

_LOG10_2 = 0.30103
_LOG10_5 = 0.69898


def exact_decimal(negative, mantissa, exponent):
    """The Decimal of +-mantissa * 2**exponent, exactly.

    Built by decimal arithmetic in a context wide enough for every digit
    (with Inexact trapped to make sure), never through the decimal string of
    a Python int: the interpreter limits int <-> str conversions to a few
    thousand digits, and values here can have far more.
    """
    with localcontext() as context:
        context.Emax = MAX_EMAX
        context.Emin = MIN_EMIN
        context.traps[Inexact] = True
        if exponent >= 0:
            context.prec = 20 + int(exponent * _LOG10_2)
            value = Decimal(mantissa) * Decimal(2) ** exponent
        else:
            # mantissa * 2**-n = mantissa * 5**n * 10**-n: the digits of an
            # integer, moved by n places.
            context.prec = 20 + int(-exponent * _LOG10_5)
            value = (Decimal(mantissa) * Decimal(5) ** -exponent).scaleb(exponent)
    return value.copy_negate() if negative else value

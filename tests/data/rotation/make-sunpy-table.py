#!/usr/bin/python3
"""Reference positions of surface points carried by solar differential rotation, from SunPy.

Run once, offline, with Debian's python3-sunpy (4.1.2) and python3-astropy (5.2.1):
    /usr/bin/python3 tests/data/rotation/make-sunpy-table.py > tests/data/rotation/sunpy-table.csv

Each row is a point of the visible surface at `start` (heliographic Stonyhurst latitude and longitude,
i.e. longitude from the central meridian seen from Earth) carried for `hours` with one rotation law and
seen again from Earth at the later time. Positions are pixels of a 4096 x 4096 helioprojective TAN frame
of 0.6 arcsec per pixel centred on the Sun (FITS reference pixel 2048.5, 2048.5), written in picture
coordinates: origin at the top-left corner, y down, a pixel spanning i..i+1. rsun is the apparent radius in
pixels of that frame (asin(R_sun / dsun) / 0.6"), dsun the Earth-Sun distance in metres.
Laws: howard = SunPy's default (Howard, Harvey & Forgach 1990), rigid = SunPy's Carrington rate,
snodgrass-magnetic = Snodgrass & Ulrich 1990 magnetic features (14.252, -1.678, -2.401 deg/day sidereal)
put through the same SunPy transformation.
"""

import sys

import astropy.units as u
import numpy as np
from astropy.coordinates import SkyCoord
from astropy.time import Time
from astropy.wcs import WCS
from sunpy.coordinates import Helioprojective, HeliographicStonyhurst, Heliocentric, get_earth
from sunpy.coordinates import transform_with_sun_center
from sunpy.map import make_fitswcs_header
from sunpy.physics.differential_rotation import diff_rot, solar_rotate_coordinate
import sunpy.sun.constants as constants

SIZE = 4096
SCALE = 0.6  # arcsec per pixel
RSUN = constants.radius.to(u.m)

DATES = ["2014-01-04T03:20:00", "2014-03-07T00:00:00", "2014-05-21T18:45:00",
         "2014-07-04T12:00:00", "2014-09-08T06:10:00", "2014-11-16T21:30:00"]
LATITUDES = [0, 15, -15, 30, -30, 45, -45, 60, -60]
LONGITUDES = [-60, -45, -30, -15, 0, 15, 30, 45, 60]
HOURS = [1, 6, 24, 48, 120]


def frame_wcs(observer):
    reference = SkyCoord(0 * u.arcsec, 0 * u.arcsec, frame=Helioprojective(observer=observer,
                                                                           obstime=observer.obstime))
    header = make_fitswcs_header((SIZE, SIZE), reference, scale=[SCALE, SCALE] * u.arcsec / u.pix,
                                 reference_pixel=[SIZE / 2 - 0.5, SIZE / 2 - 0.5] * u.pix)
    return WCS(header)


def picture_position(coord, observer):
    """Picture pixel and fraction of the apparent radius of a coordinate seen by the observer."""
    hpc = coord.transform_to(Helioprojective(observer=observer, obstime=observer.obstime))
    px, py = frame_wcs(observer).world_to_pixel(hpc)
    alpha = np.arcsin((RSUN / observer.radius.to(u.m)).value)
    rho = np.hypot(hpc.Tx.to(u.rad).value, hpc.Ty.to(u.rad).value) / alpha
    hcc = coord.transform_to(Heliocentric(observer=observer, obstime=observer.obstime))
    visible = hcc.z.to(u.m).value > (RSUN ** 2 / observer.radius.to(u.m)).value
    return float(px) + 0.5, SIZE - (float(py) + 0.5), float(rho), bool(visible)


def apparent_radius_pixels(observer):
    return np.degrees(np.arcsin((RSUN / observer.radius.to(u.m)).value)) * 3600.0 / SCALE


def rotated(coord, observer, law):
    if law in ("howard", "rigid"):
        return solar_rotate_coordinate(coord, observer=observer, rot_type=law)
    # The same steps as solar_rotate_coordinate, with the magnetic-feature rates of Snodgrass & Ulrich.
    interval = (observer.obstime - coord.obstime).to(u.day)
    hgs = coord.transform_to(HeliographicStonyhurst(obstime=coord.obstime))
    s2 = np.sin(hgs.lat) ** 2
    drot = (14.252 - 1.678 * s2 - 2.401 * s2 * s2) * u.deg / u.day * interval
    turned = SkyCoord(hgs.lon + drot, hgs.lat, hgs.radius, obstime=coord.obstime, frame=HeliographicStonyhurst)
    with transform_with_sun_center():
        return turned.transform_to(coord.frame.replicate_without_data(observer=observer, obstime=observer.obstime))


def main():
    out = sys.stdout
    out.write("law,start,hours,latitude,longitude,dsun0,rsun0,x0,y0,rho0,dsun1,rsun1,x1,y1,rho1,visible1\n")
    rows = [(law, date) for date in DATES for law in ["howard"]]
    rows += [("rigid", DATES[4]), ("snodgrass-magnetic", DATES[4])]
    for law, date in rows:
        t0 = Time(date, scale="utc")
        earth0 = get_earth(t0)
        for hours in HOURS:
            t1 = t0 + hours * u.hour
            earth1 = get_earth(t1)
            for lat in LATITUDES:
                for lon in LONGITUDES:
                    start = SkyCoord(lon * u.deg, lat * u.deg, RSUN, obstime=t0, frame=HeliographicStonyhurst)
                    start = start.transform_to(Helioprojective(observer=earth0, obstime=t0))
                    x0, y0, rho0, _ = picture_position(start, earth0)
                    end = rotated(start, earth1, law)
                    x1, y1, rho1, visible1 = picture_position(end, earth1)
                    out.write("%s,%sZ,%d,%d,%d,%.1f,%.4f,%.4f,%.4f,%.5f,%.1f,%.4f,%.4f,%.4f,%.5f,%d\n" % (
                        law, date, hours, lat, lon, earth0.radius.to(u.m).value, apparent_radius_pixels(earth0),
                        x0, y0, rho0, earth1.radius.to(u.m).value, apparent_radius_pixels(earth1),
                        x1, y1, rho1, 1 if visible1 else 0))


if __name__ == "__main__":
    main()

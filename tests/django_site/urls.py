from django.urls import path

from . import views

urlpatterns = [
    path("compare", views.compare),
    path("echo", views.echo),
]
